// The flash meter: how a sequence of frames flashes, by every reading, at
// every region the limit allows: a third of the picture's width either way
// it rounds (rule::narrow and rule::wide: 213 and 214 of 640) by a third of
// its height (rule::tall: 67 of 200), at every position. Each reading is the
// worst over both widths.
//
// Per pixel, as the standard counts: each pixel's relative luminance and red
// quantity followed by the transition rule (track.h) in double precision;
// for every one-second window of frames, the worst region and
// - the most flashes over more than a quarter of that region;
// - the share of it flashing more than three times.
//
// Besides that, the mean of every region, over the frames as shown, two
// ways, since a region can flash as a whole while none of its pixels does:
// - the rule of the open-source analyser IRIS: a frame's change of the
//   region's mean counts when at least a quarter of its pixels changed;
//   changes of one sign (a change of 0 takes either) add up over at most a
//   second of frames, and reaching 0.1 in mean relative luminance (the
//   darker of the two frames' means below 0.8) or 20 in the mean of the
//   red quantity of saturated reds (0 elsewhere) is a transition, once for
//   each time the sum reaches it;
// - a plain peak-and-valley count, as for a pixel: general on the region's
//   mean relative luminance, red on its mean colour (the mean of each linear
//   channel).
// A region fails when it makes more than six transitions in one second.
//
// The regions' means are sums of each pixel's values in fixed point (16 bits
// a pixel), and every decision on them is taken in integers on those sums,
// so the readings are the same on every machine. How the meter keeps its
// cost and memory down is in meter/means.h.
#pragma once
#include <cstdint>
#include <memory>

#include "hosts/shared/flash/grid.h"
#include "hosts/shared/flash/light.h"
#include "hosts/shared/flash/rule.h"
#include "hosts/shared/flash/track.h"
#include "machine/frame.h"

namespace flash {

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
  // Where the most was first reached: the region's top left corner and
  // size, and the frame that ends that second (-1 when none was made).
  int x = 0, y = 0, w = 0, h = 0;
  long frame = -1;
};

struct Means {
  Region general, red;
  bool pass() const { return general.pass() && red.pass(); }
};

// Every reading for one size of region.
struct Readings {
  Counts general, red;  // per pixel
  Means iris, plain;    // region means: IRIS's rule, and the peak-and-valley count
  bool pixels() const { return general.pass() && red.pass(); }  // the per-pixel reading alone
  bool pass() const { return pixels() && iris.pass() && plain.pass(); }
};

// The most transitions one pixel completed in one second, and where: the
// pixel, and the frame that ended that second (-1 when none was made).
// The guard keeps every pixel to rule::budget transitions, two and a half
// flashes; the limit itself is judged over a quarter of a region (Counts).
struct Pixel {
  int transitions = 0;
  double rate() const { return transitions / 2.0; }
  int x = 0, y = 0;
  long frame = -1;
};

struct Single {
  Pixel general, red;
  bool within(int most) const { return general.transitions <= most && red.transitions <= most; }
};

// The readings at the regions the limit allows, and, when asked for, at
// smaller ones (a sixth of the picture each way), which the limit does not
// judge: pass() is the limit's regions alone.
struct Result : Readings {
  long frames = 0;
  Single single;  // any one pixel
  bool smaller = false;  // whether `small` was measured
  Readings small;
};

class Meter {
 public:
  struct Options {
    // Also measure regions of a sixth of the picture's width (either way it
    // rounds) by a sixth of its height: about three times the work.
    bool small = false;
    // Frames of IRIS's changes kept whole for every region (at most as
    // many as 64 MiB holds); older ones are kept only where they can still
    // count (meter/means.h). The readings are the same whatever it is: it
    // sets memory against time.
    int recent = 32;
  };
  // Only the pixels inside it may differ from the frame before.
  struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
  };

  // Measures frames of w x h pixels shown at fps frames a second.
  Meter(int w, int h, int fps);
  Meter(int w, int h, int fps, const Options& o);
  Meter(Meter&&) noexcept;
  Meter& operator=(Meter&&) noexcept;
  ~Meter();

  // One frame of w x h pixels 0x??RRGGBB.
  void add(const std::uint32_t* rgb);
  // The same, where only the pixels in changed may differ from the frame
  // before (the first frame is taken whole whatever it says): the work
  // follows the rectangle, not the picture.
  void add(const std::uint32_t* rgb, const Rect& changed);
  // One frame of the adapter's screen, through the DAC, placed on the
  // meter's w x h as on the grid.
  void add(const vga::Frame& f);
  // The last frame added, n more times. After a second of the same frame no
  // transition is left in the window, so the rest are only counted: a frame
  // held for minutes costs a second of frames.
  void repeat(long n);
  const Result& result() const;

  // The memory the meter holds now, in bytes (it grows with what it has to
  // keep, up to what a second of frames needs).
  std::size_t bytes() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_;
};

}  // namespace flash
