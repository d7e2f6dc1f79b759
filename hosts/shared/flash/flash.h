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
#pragma once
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
Lin lin(std::uint32_t rgb);
inline float lum(const Lin& c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }
inline float redness(const Lin& c) { return (c.r - c.g - c.b) * 320.0f; }
std::uint8_t encode(float lin);

// Whether a kind of transition may complete at now, with these times of its
// last ones (at most Past::most); and a transition of it completed at now.
bool allowed(const std::uint32_t* times, int n, std::uint32_t now);
void record(std::uint32_t* times, std::uint8_t& n, std::uint32_t now);

// Relative luminance, red quantity and saturation of an 0xRRGGBB colour.
struct Light {
  float lum, q;
  bool sat;
};
Light light(std::uint32_t rgb);

struct Counts {
  int rate = 0;       // the most flashes in one second over more than a quarter of a region
  double area = 0;    // the largest share of a region flashing more than three times in one second
  bool pass() const { return rate <= 3; }
};

struct Result {
  Counts general, red;
  long frames = 0;
  bool pass() const { return general.pass() && red.pass(); }
};

// Measures a sequence of frames shown at fps frames a second.
class Meter {
 public:
  Meter(int w, int h, int fps);
  // One frame of w x h pixels 0x??RRGGBB.
  void add(const std::uint32_t* rgb);
  // One frame of the adapter's screen, through the DAC.
  void add(const vga::Frame& f);
  // The last frame added, n more times. After a second of the same frame no
  // transition is left in the window, so the rest are only counted: a frame
  // held for minutes costs a second of frames.
  void repeat(long n);
  const Result& result() const { return result_; }

 private:
  struct Kind {
    std::vector<Track> track;
    std::vector<std::uint64_t> bits;    // per pixel, which of the last fps frames completed a transition
    std::vector<std::uint8_t> count;    // per pixel, how many did
    bool dirty = false;                 // a count changed since the areas were last worked out
    Counts* out = nullptr;
  };
  void finish(Kind& k);
  double share(const Kind& k, int flashes);
  int w_, h_, fps_, words_;
  long frame_ = 0;
  Kind general_, red_;
  std::vector<std::uint32_t> last_;  // per pixel, the colour of the last frame
  std::vector<std::int32_t> sum_;    // summed-area table
  std::vector<std::uint32_t> rgb_;   // scratch for indexed frames
  Result result_;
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
