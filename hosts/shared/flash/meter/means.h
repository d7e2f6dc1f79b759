// The means of every region of one size, by IRIS's rule and by the plain
// peak-and-valley count, general and red: a layer of positions.
//
// Each position keeps its region's sums (meter/boxes.h), IRIS's two sums of
// changes, the plain count's two tracks (Track<std::int64_t> on the sums),
// and each reading's transitions in the last second. Every threshold is
// taken on the sums, in integers (regionsteps): exact.
//
// History. Each reading's transitions have to leave its count a second
// after they were made: they are kept for a second, half a byte a frame a
// position (a bit a reading). IRIS's sum holds the changes of one sign of at
// most the last second, so a change has to be taken out of it a second
// after it was made. Kept for every position and every frame of a second,
// that is 8 bytes a frame a position: 0.9 GB for the grid's two sizes at
// 1000 Hz. But most of it is never asked for: a change leaves IRIS's sum
// only if its run of one sign lasted a second, and the sign turns often
// (the runs still open at any moment hold 1 to 40 % of a second's changes
// at 60 Hz, about 1 % at 1000 Hz). So the changes of the last `recent`
// frames are kept whole, for every position each frame reached, and a frame
// older than that keeps only the changes whose runs are still open, with
// their positions. All of it is arrays in order of position, read and
// written in one pass as the frames' changes are. When a second is at most
// `recent` frames, nothing is kept apart.
//
// Work. A frame visits the positions its changed pixels reach (every one
// when the whole picture moves, a few when a GIF frame is small). One that
// nothing reached has nothing to do but lose its history of a second ago:
// a change of 0 completes no transition by any reading.
#pragma once
#include <cstdint>
#include <vector>

#include "hosts/shared/flash/meter.h"
#include "hosts/shared/flash/meter/boxes.h"
#include "hosts/shared/flash/track.h"

namespace flash::meter {

// The readings of a layer, by their bits in a frame's marks.
namespace reading {
enum : int { irisgeneral, irisred, plaingeneral, plainred, count };
}

class Layer {
 public:
  // Regions rw x rh of a w x h picture, whose pixels' values have `unit`
  // for 1; fps frames a second, `recent` of them kept whole.
  void reset(int w, int h, int rw, int rh, int unit, int fps, int recent);

  // Frame t, whose changed pixels are in changed: first the history that
  // leaves the positions it does not reach, then row by row
  // (Columns::each) the ones it reaches: prefix holds the change of the
  // column sums of the changed columns [x0, x1), added up.
  void begin(std::int64_t t, const Box& changed);
  void row(int y, const Cell* prefix, int x0, int x1);

  // The worst regions so far, by each reading.
  void result(Means& iris, Means& plain) const;
  std::size_t bytes() const;

 private:
  // A frame's history at one position: the change of each of IRIS's sums
  // it counted (0 if none), and a bit for each reading's transition.
  struct Record {
    std::int32_t lum = 0, red = 0;
    unsigned marks = 0;
  };
  // A frame, for the positions its changes reached (box), in order: each
  // reading's transitions, half a byte a position.
  struct Marks {
    std::int64_t frame = -1;
    Box box;
    std::vector<std::uint8_t> of;
  };
  // A recent frame: the changes IRIS counted, for the positions of box.
  struct Recent {
    std::int64_t frame = -1;
    Box box;
    std::vector<std::int32_t> lum, red;
  };
  // An older frame: its changes whose runs are still open, position by
  // position (in order).
  struct Open {
    std::uint32_t position;
    std::int32_t lum, red;
  };
  struct Older {
    std::int64_t frame = -1;
    std::vector<Open> open;
  };
  struct Count {
    std::uint16_t of[reading::count];
  };

  // The history of frame f leaves position p.
  void leave(std::size_t p, std::uint32_t f, const Record& r);
  // Position (x, y) made this frame's transitions (marks) and lost those of
  // a second ago (gone).
  void count(std::size_t p, int x, int y, unsigned marks, unsigned gone);

  int w_ = 0, h_ = 0, rw_ = 1, rh_ = 1, px_ = 0, py_ = 0, fps_ = 1, kept_ = 1;
  std::int64_t area_ = 1;
  Steps<std::int64_t> steps_{};  // the plain count's, and IRIS's luminance step and darkness
  std::int64_t irisredstep_ = 0;  // IRIS's red: a sum of changes reaching it

  // Each position's state, a field an array, so that a visit reads only
  // the fields its changes need: its region's sums (luminance, linear red,
  // green, blue), IRIS's sums of changes and the frames they start at, the
  // plain count's tracks, and each reading's transitions in the last second.
  std::vector<Four> sums_;  // by lane: lum, r, g, b
  std::vector<std::int64_t> lumacc_, redacc_;
  std::vector<std::uint32_t> lumstart_, redstart_;
  std::vector<Track<std::int64_t>> general_, red_;
  std::vector<Count> count_;

  std::vector<Marks> marks_;    // fps_ + 1: the frames (t - fps_, t], and frame t - fps_ leaving at t
  std::vector<Recent> recent_;  // kept_ + 1: (t - kept_, t], and frame t - kept_ passed on at t
  std::vector<Older> older_;    // fps_ - kept_ + 1: (t - fps_, t - kept_], and frame t - fps_ leaving at t
  // This frame: its number, the positions it reaches, the frames it writes
  // and the history that leaves it (its changes from a recent frame when a
  // second is at most kept_ frames, else from an older one).
  std::int64_t t_ = 0;
  Box reach_;
  Marks* nowmarks_ = nullptr;
  Recent* now_ = nullptr;
  const Marks* gonemarks_ = nullptr;
  const Recent* gonerecent_ = nullptr;
  const Older* goneolder_ = nullptr;
  std::size_t cursor_ = 0;  // in goneolder_, the first position not yet visited
  Region best_[reading::count];
};

}  // namespace flash::meter
