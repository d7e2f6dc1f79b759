// The means of every region of one size, by IRIS's rule and by the plain
// peak-and-valley count, general and red: a layer of positions.
//
// Each position keeps its region's sums (meter/boxes.h), IRIS's two sums of
// changes, the plain count's two tracks (Track<std::int64_t> on the sums),
// and each reading's transitions in the last second. Every threshold is
// taken on the sums, in integers (regionsteps): exact.
//
// History. IRIS's sum holds the changes of one sign of at most the last
// second, so a change has to be taken out of it a second after it was made,
// and each reading's transitions have to leave its count a second after
// they were made. Kept for every position and every frame of a second,
// that is 9 bytes a frame a position: 1 GB for the grid's two sizes at
// 1000 Hz. But most of it is never asked for: a change leaves IRIS's sum
// only if its run of one sign lasted a second, and the sign turns often
// (the runs still open at any moment hold 1 to 40 % of a second's changes
// at 60 Hz, about 1 % at 1000 Hz). So the last `recent` frames are kept for
// every position the changes reached, as arrays in order of position (read
// and written in one pass, as the frames' changes are), and a frame older
// than that keeps only what can still count, in a list of its own for each
// position: a change whose run is still open, and a transition. A second
// at or under `recent` frames keeps no lists at all.
//
// Work. A frame visits the positions its changed pixels reach (every one
// when the whole picture moves, a few when a GIF frame is small); one
// nothing reached has nothing to do, since a change of 0 completes no
// transition by any reading: only its history ages, and what leaves it is
// taken out when it is next visited (or when the recent frames are passed
// on, for those).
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
  // for 1; fps frames a second, `recent` of them kept for every position.
  void reset(int w, int h, int rw, int rh, int unit, int fps, int recent);

  // Frame t, whose changed pixels are in changed: first what the positions
  // it does not reach have to do (their history of a second ago), then row
  // by row (Columns::each) the ones it reaches: prefix holds the change of
  // the column sums of the changed columns [x0, x1), added up.
  void begin(std::int64_t t, const Box& changed);
  void row(int y, const Cell* prefix, int x0, int x1);

  // The worst regions so far, by each reading.
  void result(Means& iris, Means& plain) const;
  std::size_t bytes() const;

 private:
  static constexpr std::uint32_t none = 0xFFFFFFFF;
  // One frame of a position's history: the change of each of IRIS's sums
  // this frame counted (0 if none), and a bit for each reading's transition.
  struct Record {
    std::uint32_t frame;
    std::int32_t lum, red;
    std::uint32_t marks;
  };
  // A recent frame, for the positions its changes reached (box), in order.
  struct Recent {
    std::int64_t frame = -1;
    Box box;
    std::vector<std::int32_t> lum, red;
    std::vector<std::uint8_t> marks;
  };
  // A position's list of older history: chunks of the backlog, oldest first.
  static constexpr int chunk = 4;  // records a chunk holds
  struct List {
    std::uint32_t first = none, last = none;
    std::uint8_t head = 0, tail = 0;  // the first record in first, the records in last
  };
  struct Sums {
    std::uint32_t lum, r, g, b;
  };
  struct Count {
    std::uint16_t of[reading::count];
  };

  Record take(std::size_t p);
  void leave(std::size_t p, const Record& r);
  void push(std::size_t p, const Record& r);
  // Position (x, y) made this frame's transitions (marks) and lost those of a second ago (gone).
  void count(std::size_t p, int x, int y, unsigned marks, unsigned gone);

  int w_ = 0, h_ = 0, rw_ = 1, rh_ = 1, px_ = 0, py_ = 0, fps_ = 1, kept_ = 1;
  std::int64_t area_ = 1;
  Steps<std::int64_t> steps_{};  // the plain count's, and IRIS's luminance step and darkness
  std::int64_t irisredstep_ = 0;  // IRIS's red: a sum of changes reaching it

  // Each position's state, a field an array, so that a visit reads only
  // the fields its changes need: its region's sums (luminance, linear red,
  // green, blue), IRIS's sums of changes and the frames they start at, the
  // plain count's tracks, each reading's transitions in the last second,
  // and, for older history, the frame of the first record of its list.
  std::vector<Sums> sums_;
  std::vector<std::int64_t> lumacc_, redacc_;
  std::vector<std::uint32_t> lumstart_, redstart_;
  std::vector<Track<std::int64_t>> general_, red_;
  std::vector<Count> count_;
  std::vector<std::uint32_t> due_;
  std::vector<List> list_;

  std::vector<Recent> recent_;  // kept_ + 1 of them: the one passed on this frame, the one written
  std::vector<Record> backlog_;
  std::vector<std::uint32_t> next_;  // per chunk of the backlog, the next of its list (or the next free one)
  std::uint32_t free_ = none;
  // This frame: its number, the positions it reaches, and the recent frames
  // written and passed on.
  std::int64_t t_ = 0;
  Box reach_;
  Recent* now_ = nullptr;
  const Recent* old_ = nullptr;  // the one of kept_ frames ago, if there is one
  Region best_[reading::count];
};

}  // namespace flash::meter
