// Sums over boxes of a picture, for every region at once: what each pixel
// adds to the sums of the regions it lies in (its quantities, lanes of one
// array each), their sums over every window of rows slid down the picture a
// row at a time and added up along the row, so that a region's sum is one
// difference; and the least of every window, for spreading what a region
// allows to the pixels under it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hosts/shared/flash/kernel.h"
#include "hosts/shared/flash/quantities.h"

namespace flash {

class Boxes {
 public:
  // The lanes: the values a pixel shows (luminance, linear red, green and
  // blue together, IRIS's red quantity); whether its luminance and IRIS's red
  // change this frame; how far its luminance, R - (G + B) and IRIS's red rise.
  enum Lane { y, r, gb, i, cy, ci, ry, rq, ri, lanes, values = cy + 2 };  // values: the lanes a frame's commit sums

  // w x h pixels, windows of rows rows, summed by the kernel's ops; nothing shown yet.
  void reset(int w, int h, int rows, const kernel::Ops& ops);
  // Pixels i to i + count - 1 change from what has quantities was to what has now.
  void change(std::size_t first, std::size_t count, const Quantities& was, const Quantities& now);
  // What the pixels were given is shown: what they rise and whether they
  // changed are forgotten; their values stay.
  void shown();

  // The sums for the window of rows from y down, to be asked for in turn
  // from y = 0 (each row's columns slid down from the last). Lanes from
  // Lane::values on only with rises; along false slides the columns alone.
  void row(int y, bool rises, bool along = true);
  // The row's sums of a lane added up from the left: along(l)[x] is the sum
  // over the window's rows and the columns before x (modulo 2^32, which
  // leaves every difference exact). Readable a little past the last column.
  const std::uint32_t* along(Lane l) const { return pre_[l].data(); }
  std::uint32_t sum(Lane l, std::size_t x, std::size_t width) const { return pre_[l][x + width] - pre_[l][x]; }

  // Per pixel, whether it changes a quantity (luminance, R - (G + B), IRIS's
  // red: 0, 1, 2) rising (or else falling) this frame.
  bool changes(int quantity, std::size_t at) const {
    return quantity == 0 ? cy_[at] != 0 : quantity == 1 ? cq_[at] != 0 : ci_[at] != 0;
  }
  bool rises(int quantity, std::size_t at) const {
    return quantity == 0 ? rise_y_[at] > 0 : quantity == 1 ? rise_q_[at] > 0 : rise_i_[at] > 0;
  }

 private:
  int w_ = 0, h_ = 0, rows_ = 1;
  const kernel::Ops* ops_ = &kernel::any;
  std::vector<std::uint16_t> py_, pr_, pi_, rise_y_, rise_i_;
  std::vector<std::uint32_t> pgb_, rise_q_;
  std::vector<std::uint8_t> cy_, ci_, cq_;
  // per row, the columns from_ to to_ - 1 hold every pixel named since the
  // last frame was shown (none where from_ >= to_): what shown() clears
  std::vector<std::size_t> from_, to_;
  std::vector<std::uint32_t> cols_[lanes], pre_[lanes];
};

// The least of every window of k items of a sequence, each item len values
// wide (a value, or a row): out[j] is the least of items j to j + k - 1 of
// in (n items, n >= k), for j from 0 to n - k. fwd and back are scratch of
// n * len values each.
void windowmin(const std::uint16_t* in, std::size_t n, std::size_t len, std::size_t k, std::uint16_t* out,
               std::uint16_t* fwd, std::uint16_t* back);

}  // namespace flash
