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

// The linear value of an 8-bit sRGB channel, 0 to 1.
float linear(std::uint8_t v);

// One kind of transition, followed over the values of one pixel.
struct Track {
  float lo = 0, hi = 0;     // before the first transition: the extremes seen
  float a = 0;              // after it: the extreme since the last transition
  std::int8_t dir = -2;     // -2 nothing seen; 0 no transition yet; +1 rising; -1 falling
  bool losat = false, hisat = false, asat = false;  // red: whether those states were saturated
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
    case +1: return t.a - v >= lumstep && v < darkest ? -1 : 0;
    case -1: return v - t.a >= lumstep && t.a < darkest ? +1 : 0;
    default: return 0;
  }
}

inline int red(const Track& t, float q, bool sat) {
  switch (t.dir) {
    case 0:
      if (q - t.lo > redstep && (sat || t.losat)) return +1;
      if (t.hi - q > redstep && (sat || t.hisat)) return -1;
      return 0;
    case +1: return t.a - q > redstep && (sat || t.asat) ? -1 : 0;
    case -1: return q - t.a > redstep && (sat || t.asat) ? +1 : 0;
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
    t.a = v;
    t.asat = sat;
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
      if (v > t.a || (v == t.a && sat)) {
        t.a = v;
        t.asat = sat;
      }
      return;
    default:
      if (v < t.a || (v == t.a && sat)) {
        t.a = v;
        t.asat = sat;
      }
      return;
  }
}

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
  Track g, r;
  std::uint32_t gt[most] = {}, rt[most] = {};
  std::uint8_t gn = 0, rn = 0;
  // Whether a general / red transition may complete at now: fewer than
  // `most` of that kind in the second before.
  bool gok(std::uint32_t now) const;
  bool rok(std::uint32_t now) const;
  // The pixel shows light l from now on, completing transitions g and r
  // (+1, -1 or 0, as general and red give them).
  void show(const Light& l, int g, int r, std::uint32_t now);
};

// The guard: what a person is shown, made safe by construction. Every pixel
// is followed as the meter follows it, on the colours actually shown. A
// pixel may complete at most five transitions of each kind in any second;
// a change that would complete one more is shown only as far as it stays
// short of a transition (the colour moves toward the new one, in linear
// light), and the rest waits until the second has passed. So no pixel, and
// so no area, ever flashes more than twice a second, and a pixel whose
// changes are slower than that is shown exactly.
class Guard {
 public:
  // The frame as shown at time t (seconds, steady), as 0xFFRRGGBB pixels of
  // its size in out.
  void present(const vga::Frame& f, double t, std::uint32_t* out);
  // Forgets what was shown (a new run, a mode of another size).
  void reset() { w_ = h_ = 0; }
  // Whether the last frame presented was shown exactly, no pixel held back:
  // presenting the same frame again would show the same. While not, a host
  // must go on presenting, unchanged frames too, so that what is held back
  // is let through when its time comes.
  bool settled() const { return settled_; }

  static constexpr int most = Past::most;  // transitions of one kind a pixel may complete in a second

 private:
  struct Pixel : Past {
    std::uint32_t shown = 0;  // 0xRRGGBB shown last
    std::uint32_t held = 0xFFFFFFFFu;  // a target it is holding back from, until freeat
    std::uint32_t freeat = 0;
  };
  void step(Pixel& p, std::uint32_t target, const Light& lt, std::uint32_t now);
  void move(std::uint32_t from, std::uint32_t to, std::uint32_t count);
  int w_ = 0, h_ = 0;
  // Pixels with the same past share one state: the background, a line, an
  // area of one index. Each pixel names its state; a pixel whose colour
  // stays costs one comparison, and each state and new colour is worked out
  // once a frame. A state named by one pixel alone is changed in place.
  std::vector<std::uint32_t> shown_;  // per pixel, 0xRRGGBB shown last (unseen: 0xFFFFFFFF)
  std::vector<std::uint32_t> of_;     // per pixel, its state
  std::vector<Pixel> states_;
  std::vector<std::uint32_t> refs_, free_;  // pixels naming each state; states named by none
  struct Memo {
    std::uint32_t state, target, next, frame;
  };
  std::vector<Memo> memo_;
  std::uint32_t frame_ = 0;
  bool settled_ = true;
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
