// The flash meter: how a sequence of frames flashes, by every reading.
//
// Per pixel, as the standard counts: each pixel's relative luminance and red
// quantity followed by the transition rule (track.h); for every one-second
// window of frames, the worst region (a third of the picture each way) and
// - the most flashes over more than a quarter of that region;
// - the share of it flashing more than three times.
//
// Besides that, the mean of every region (at every position), over the
// frames as shown, two ways, since a region can flash as a whole while none
// of its pixels does:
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
#pragma once
#include <array>
#include <cstdint>
#include <vector>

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
    Track<double> g, r;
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
    std::vector<Track<double>> track;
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

}  // namespace flash
