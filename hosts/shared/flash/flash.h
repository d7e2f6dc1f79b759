// Flashing, measured and guarded, by the accessibility standard's rule for
// photosensitive seizures (WCAG 2.x success criterion 2.3.1): in any one
// second no more than three general flashes and no more than three red
// flashes over a combined area of more than a quarter of any 10-degree field
// of view, taken as a region one third of the screen's width and height.
//
// Where the standard leaves room, this is what is followed:
// - Relative luminance from sRGB as the standard defines it (each channel
//   linearised, 0.2126 R + 0.7152 G + 0.0722 B), with the sRGB curve's own
//   breakpoint 0.04045 (the standard's text says 0.03928; no 8-bit value
//   lies between them, so both give the same figures).
// - A general transition is a change of 0.1 or more in relative luminance
//   between a state and the extreme reached since the last transition, the
//   darker of the two below 0.8. Changes the same way as the last transition
//   extend it; a transition is counted when it reverses the last one.
// - A red transition is the standard's working definition from its
//   Understanding document: the red quantity (R - G - B) x 320 of the linear
//   channels, negative values taken as 0, changes by more than 20, and one
//   of the two states is a saturated red, R / (R + G + B) >= 0.8.
// - A flash is a pair of opposing transitions: the flashes in a second are
//   half its transitions, rounded down. Counted per pixel over every window
//   of one second of frames.
// - The area: at every position of the region, the share of its pixels that
//   flash in that second; the worst position and second count.
//
// Besides that per-pixel reading, the meter follows the mean of every
// region (at every position) over the frames as shown, two ways, since a
// region can flash as a whole while none of its pixels does:
// - the rule of the open-source analyser IRIS: a frame's change of the
//   region's mean counts when at least a quarter of its pixels changed;
//   changes of one sign (a change of 0 takes either) add up over at most a
//   second of frames, and reaching 0.1 in mean relative luminance (the
//   darker of the two frames' means below 0.8) or 20 in the mean of the
//   red quantity of saturated reds (0 elsewhere) is a transition, once for
//   each time the sum reaches it;
// - a plain peak-and-valley count, as above for a pixel: general on the
//   region's mean relative luminance, red on its mean colour (the mean of
//   each linear channel).
// A region fails when it makes more than six transitions in one second.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "machine/frame.h"

namespace flash {

// The screen grid: what a person is shown, whatever the mode. The menu's
// 640 x 200 and a display's 320 x 200 fill the same rectangle of the
// screen, so the guard and the meter follow both on one grid of 640 x 200,
// a pixel of a narrower or shorter frame repeated across and down, and a
// switch between the two is followed like any other change.
constexpr int gridw = 640, gridh = 200;
// The frame's colours on the grid, 0xFFRRGGBB, gridw x gridh.
void togrid(const vga::Frame& f, std::uint32_t* out);
// w x h pixels 0x??RRGGBB onto ow x oh (0xFFRRGGBB) the same way; a picture
// of no size shows black.
void place(const std::uint32_t* rgb, int w, int h, std::uint32_t* out, int ow = gridw, int oh = gridh);

// The linear value of an 8-bit sRGB channel, 0 to 1.
float linear(std::uint8_t v);

// One kind of transition, followed over the values of one pixel.
struct Track {
  float lo = 0, hi = 0;     // before the first transition: the extremes seen
  float extreme = 0;        // after it: the extreme reached since the last transition
  std::int8_t dir = -2;     // -2 nothing seen; 0 no transition yet; +1 rising; -1 falling
  bool losat = false, hisat = false, extremesat = false;  // red: whether those states were saturated
};

constexpr float lumstep = 0.1f;   // a general transition: a change of at least this
constexpr float darkest = 0.8f;   // with the darker state below this
constexpr float redstep = 20.0f;  // a red transition: a change of the red quantity of more than this

// The general transition a state v would complete (+1 up, -1 down, 0 none);
// commit updates the track with it. Inline: called for every changed pixel.
inline int general(const Track& t, float v) {
  switch (t.dir) {
    case 0:
      if (v - t.lo >= lumstep && t.lo < darkest) return +1;
      if (t.hi - v >= lumstep && v < darkest) return -1;
      return 0;
    case +1: return t.extreme - v >= lumstep && v < darkest ? -1 : 0;
    case -1: return v - t.extreme >= lumstep && t.extreme < darkest ? +1 : 0;
    default: return 0;
  }
}

inline int red(const Track& t, float q, bool sat) {
  switch (t.dir) {
    case 0:
      if (q - t.lo > redstep && (sat || t.losat)) return +1;
      if (t.hi - q > redstep && (sat || t.hisat)) return -1;
      return 0;
    case +1: return t.extreme - q > redstep && (sat || t.extremesat) ? -1 : 0;
    case -1: return q - t.extreme > redstep && (sat || t.extremesat) ? +1 : 0;
    default: return 0;
  }
}

inline void commit(Track& t, float v, bool sat, int transition) {
  if (t.dir == -2) {
    t.lo = t.hi = v;
    t.losat = t.hisat = sat;
    t.dir = 0;
    return;
  }
  if (transition) {
    t.dir = static_cast<std::int8_t>(transition);
    t.extreme = v;
    t.extremesat = sat;
    return;
  }
  switch (t.dir) {
    case 0:
      if (v < t.lo || (v == t.lo && sat)) {
        t.lo = v;
        t.losat = sat;
      }
      if (v > t.hi || (v == t.hi && sat)) {
        t.hi = v;
        t.hisat = sat;
      }
      return;
    case +1:
      if (v > t.extreme || (v == t.extreme && sat)) {
        t.extreme = v;
        t.extremesat = sat;
      }
      return;
    default:
      if (v < t.extreme || (v == t.extreme && sat)) {
        t.extreme = v;
        t.extremesat = sat;
      }
      return;
  }
}

// An 0xRRGGBB colour's channels in linear light, its luminance and its red
// quantity before negatives are taken as 0; and linear light back to the
// nearest 8-bit sRGB value.
struct Lin {
  float r, g, b;
};
namespace detail {
extern const std::array<float, 256> lintable;     // an 8-bit channel's linear value
extern const std::vector<std::uint8_t> enctable;  // linear light in 65536 steps to the nearest 8-bit value
}  // namespace detail
inline Lin lin(std::uint32_t rgb) {
  return {detail::lintable[(rgb >> 16) & 0xFF], detail::lintable[(rgb >> 8) & 0xFF], detail::lintable[rgb & 0xFF]};
}
inline float lum(const Lin& c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }
inline float redness(const Lin& c) { return (c.r - c.g - c.b) * 320.0f; }
inline std::uint8_t encode(float lin) {
  if (lin <= 0) return 0;
  if (lin >= 1) return 255;
  return detail::enctable[static_cast<std::size_t>(lin * 65535.0f + 0.5f)];
}

// Whether a kind of transition may complete at now, with these times of its
// last ones (at most Past::most); and a transition of it completed at now.
// Defined with Past, below.
bool allowed(const std::uint32_t* times, int n, std::uint32_t now);
void record(std::uint32_t* times, std::uint8_t& n, std::uint32_t now);

// Relative luminance, red quantity and saturation of an 0xRRGGBB colour.
struct Light {
  float lum, q;
  bool sat;
};
inline Light light(std::uint32_t rgb) {
  const Lin c = lin(rgb);
  const float sum = c.r + c.g + c.b;
  return {lum(c), std::max(0.0f, redness(c)), sum > 0 && c.r >= 0.8f * sum};
}

struct Counts {
  int rate = 0;       // the most flashes in one second over more than a quarter of a region
  double area = 0;    // the largest share of a region flashing more than three times in one second
  bool pass() const { return rate <= 3; }
};

// A reading of region means: the most transitions one region made in one
// second, and what that is in flashes (half of it: 2.5 is five transitions).
struct Region {
  int transitions = 0;
  static constexpr int most = 6;  // transitions a region may make in a second
  double rate() const { return transitions / 2.0; }
  bool pass() const { return transitions <= most; }
};

struct Means {
  Region general, red;
  bool pass() const { return general.pass() && red.pass(); }
};

struct Result {
  Counts general, red;  // per pixel
  Means iris, plain;    // region means: IRIS's rule, and the peak-and-valley count
  long frames = 0;
  bool pixels() const { return general.pass() && red.pass(); }  // the per-pixel reading alone
  bool pass() const { return pixels() && iris.pass() && plain.pass(); }
};

// Measures a sequence of frames shown at fps frames a second. The regions'
// state is the larger part of it: about 9 x fps bytes for each region
// position (57 218 on the grid; 74 MB at 144 Hz), made as the first second
// of frames reaches it.
class Meter {
 public:
  Meter(int w, int h, int fps);
  // One frame of w x h pixels 0x??RRGGBB.
  void add(const std::uint32_t* rgb);
  // One frame of the adapter's screen, through the DAC, placed on the
  // meter's w x h as on the grid.
  void add(const vga::Frame& f);
  // The last frame added, n more times. After a second of the same frame no
  // transition is left in the window, so the rest are only counted: a frame
  // held for minutes costs a second of frames.
  void repeat(long n);
  const Result& result() const { return result_; }

 private:
  // One quantity's state under IRIS's rule at one region position.
  struct Sum {
    std::int64_t acc = 0;     // the changes of one sign added up
    std::uint32_t last = 0;   // the region's sum in the last frame
    std::uint32_t start = 0;  // the frame the changes added up start at
  };
  // A region position: IRIS's state for luminance and red, the plain
  // count's tracks, and each reading's transitions in the last second.
  struct Place {
    Sum lum, red;
    Track g, r;
    std::uint16_t count[4] = {};  // IRIS general, red; plain general, red
  };
  bool iris(Sum& k, std::int32_t& entry, std::uint32_t sum, std::uint32_t changed, double step, double dark) const;
  // A pixel's seven values, and sums of them (added as one, lane by lane).
  using Small = std::uint16_t __attribute__((vector_size(16)));
  using Cell = std::uint32_t __attribute__((vector_size(32)));
  void values(const std::uint32_t* rgb);
  void regions();
  std::size_t positions() const { return static_cast<std::size_t>(px_) * static_cast<std::size_t>(py_); }
  struct Kind {
    std::vector<Track> track;
    std::vector<std::uint64_t> bits;    // per frame slot of the last fps, a bit for each pixel that completed a transition
    std::vector<std::uint8_t> count;    // per pixel, how many did
    bool dirty = false;                 // a count changed since the areas were last worked out
    Counts* out = nullptr;
  };
  void finish(Kind& k);
  double share(const Kind& k, int flashes);
  int w_, h_, fps_;
  long frame_ = 0;
  Kind general_, red_;
  std::vector<std::uint32_t> last_;  // per pixel, the colour of the last frame
  std::vector<std::int32_t> sum_;    // summed-area table
  std::vector<std::uint32_t> src_, rgb_;  // scratch for indexed frames: at their size, and placed
  Result result_;
  // The regions: rw_ x rh_ at px_ x py_ positions. A pixel has seven
  // values in fixed point, unit_ for 1 (at most 16 bits, and no region's
  // sum above 2^31 - 1): relative luminance, IRIS's red quantity (unit_ for
  // 320), linear red, green and blue, and whether the first two changed
  // this frame (1 or 0).
  int rw_, rh_, px_, py_;
  double unit_;
  struct Seen {
    std::uint32_t rgb = 0xFFFFFFFF;
    Small v;
  };
  std::vector<Seen> seen_;  // the values of recent colours, by a hash of them
  std::vector<Small> px_values_;
  std::vector<Cell> cols_;  // per column, the sum over a region's rows
  std::vector<Place> places_;
  // One frame of the last second (its slot: the frame's number modulo
  // fps): per position, the frame's changes of the mean (luminance, red)
  // and a bit for each reading's transition.
  struct Slot {
    std::vector<std::int32_t> changes;
    std::vector<std::uint8_t> marks;
  };
  std::vector<Slot> slots_;
};

// A pixel's past as the guard and the limit follow it: its two tracks, and
// the times (microseconds) of its last transitions of each kind, at most
// `most` of them.
struct Past {
  static constexpr int most = 5;  // transitions of one kind a pixel may complete in a second
  Track lum, red;  // its relative luminance (general transitions) and red quantity (red transitions)
  // The times of its last general and red transitions, oldest first, and how many are kept.
  std::uint32_t lumtimes[most] = {}, redtimes[most] = {};
  std::uint8_t lumcount = 0, redcount = 0;
  // Whether a general / red transition may complete at now: fewer than
  // `most` of that kind in the second before.
  bool lumallowed(std::uint32_t now) const;
  bool redallowed(std::uint32_t now) const;
  // The pixel shows light l from now on, completing transitions tg and tr
  // (+1, -1 or 0, as general and red give them).
  void show(const Light& l, int tg, int tr, std::uint32_t now);
};

inline bool allowed(const std::uint32_t* times, int n, std::uint32_t now) {
  return n < Past::most || now - times[0] >= 1000000u;
}
inline void record(std::uint32_t* times, std::uint8_t& n, std::uint32_t now) {
  if (n < Past::most) {
    times[n++] = now;
    return;
  }
  for (int i = 1; i < Past::most; ++i) times[i - 1] = times[i];
  times[Past::most - 1] = now;
}
inline bool Past::lumallowed(std::uint32_t now) const { return allowed(lumtimes, lumcount, now); }
inline bool Past::redallowed(std::uint32_t now) const { return allowed(redtimes, redcount, now); }
inline void Past::show(const Light& l, int tg, int tr, std::uint32_t now) {
  if (tg) record(lumtimes, lumcount, now);
  if (tr) record(redtimes, redcount, now);
  commit(lum, l.lum, false, tg);
  commit(red, l.q, l.sat, tr);
}

// A limit for frames made safe once and then timed anew (a recording that
// shows some pixels' changes late, or skips frames): every pixel is followed
// as the meter follows it, on what is really shown, and a change that would
// complete a sixth transition of a kind within one second is refused: the
// pixel keeps its colour until the second has passed. Refusing never adds a
// transition, so what passes the limit flashes at most twice a second in any
// pixel, whatever the timing it was given. Times are microseconds.
//
// A pixel's first colour takes one of its five places too, as a
// transition would: a recording that loops shows it straight after its
// last, where it may complete one.
class Limit {
 public:
  void reset(int w, int h);
  // Whether pixel i may show colour c (0xRRGGBB) at time now.
  bool allows(std::size_t i, std::uint32_t c, std::uint32_t now);
  // Pixel i shows c from now on (its first colour too).
  void show(std::size_t i, std::uint32_t c, std::uint32_t now);
  // When the latest transition was completed, any pixel's (or a first
  // colour shown); whether there was one.
  bool latest(std::uint32_t& when) const {
    when = latest_;
    return any_;
  }

 private:
  const Light& lightof(std::uint32_t c);
  std::vector<Past> px_;
  struct Cached {
    std::uint32_t c = 0xFFFFFFFFu;
    Light l{};
  };
  std::vector<Cached> cache_;  // the light of recent colours, by a hash of them
  std::uint32_t latest_ = 0;
  bool any_ = false;
};

}  // namespace flash
