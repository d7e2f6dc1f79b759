// The meter's view of each pixel for the regions' means, and the box sums
// that turn a frame's changes into the change of every region's sums.
//
// A pixel's values are in fixed point, `unit` for 1 (at most 16 bits, so
// that no region's sum reaches 2^31): relative luminance, the linear red,
// green and blue, IRIS's red quantity (R - G - B of the linear channels
// where the pixel is a saturated red, else 0; unit for 320 of the red
// quantity), and whether the luminance and IRIS's red quantity changed this
// frame (1 or 0). Each lane of a region's sum is the sum of that lane over
// its pixels.
//
// A frame's change is taken as the difference of each pixel's values from
// the frame before, so a frame that changes a few pixels moves the sums of
// the regions over them alone: the work follows the changes, and a region
// no change reaches is not visited at all.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace flash::meter {

// A pixel's values, and sums of them (added as one, lane by lane, modulo
// 2^32: a sum of changes is exact where the true sum fits in 32 bits). A
// sum is two halves of four lanes, each one register of the processor's
// 16-byte vectors.
using Small = std::uint16_t __attribute__((vector_size(16)));
using Four = std::uint32_t __attribute__((vector_size(16)));
struct Cell {
  Four lo{}, hi{};
  std::uint32_t operator[](int i) const { return i < 4 ? lo[i] : hi[i - 4]; }
  Cell& operator+=(const Cell& o) {
    lo += o.lo;
    hi += o.hi;
    return *this;
  }
  Cell& operator-=(const Cell& o) {
    lo -= o.lo;
    hi -= o.hi;
    return *this;
  }
  friend Cell operator+(Cell a, const Cell& b) { return a += b; }
  friend Cell operator-(Cell a, const Cell& b) { return a -= b; }
};
// A pixel's change: its values now less its values before. Each 16-bit lane
// is widened by putting a zero above it (the processors are little-endian),
// one instruction a half.
inline Cell change(const Small& now, const Small& before) {
  const Small z{};
  return {(Four)__builtin_shufflevector(now, z, 0, 8, 1, 9, 2, 10, 3, 11) -
              (Four)__builtin_shufflevector(before, z, 0, 8, 1, 9, 2, 10, 3, 11),
          (Four)__builtin_shufflevector(now, z, 4, 12, 5, 13, 6, 14, 7, 15) -
              (Four)__builtin_shufflevector(before, z, 4, 12, 5, 13, 6, 14, 7, 15)};
}

namespace lane {
enum : int { lum, r, g, b, irisred, lumchanged, redchanged };
}

// Pixels or positions [x0, x1) x [y0, y1).
struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
  bool has(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
  long area() const { return empty() ? 0 : static_cast<long>(x1 - x0) * (y1 - y0); }
};

// The positions of regions rw x rh (px x py of them) that hold a pixel of b.
inline Box reached(const Box& b, int rw, int rh, int px, int py) {
  if (b.empty()) return {};
  Box r{std::max(0, b.x0 - rw + 1), std::max(0, b.y0 - rh + 1), std::min(px, b.x1), std::min(py, b.y1)};
  return r.empty() ? Box{} : r;
}

// The change of the sums of regions rh rows tall, row of positions by row of
// positions. For each row y reached by the changed pixels, row(y, prefix)
// is called, where prefix[k] is the change of the column sums of the first
// k changed columns (from changed.x0), added up: the change of a region's
// sums is the difference of two of them, and both widths of a size take it
// from the same column sums. A pixel's change is the difference of its
// values, lane by lane.
class Columns {
 public:
  void reset(int w, int h, int rh) {
    w_ = w;
    h_ = h;
    rh_ = rh;
    col_.assign(static_cast<std::size_t>(w), Cell{});
    prefix_.assign(static_cast<std::size_t>(w) + 1, Cell{});
  }

  // The frame's changed pixels are in changed (before: the values of the
  // frame before, now: this frame's; w x h each).
  template <class Row>
  void each(const Small* before, const Small* now, const Box& changed, Row&& row) {
    const int py = h_ - rh_ + 1;
    const Box reach = reached(changed, 1, rh_, w_, py);
    if (reach.empty()) return;
    const int x0 = changed.x0;
    const std::size_t w = static_cast<std::size_t>(w_), n = static_cast<std::size_t>(changed.x1 - x0);
    Cell* col = col_.data();
    // row y's pixels of the changed columns, before and now
    auto was = [&](int y) { return before + static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x0); };
    auto is = [&](int y) { return now + static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x0); };
    auto changes = [&](int y) { return y >= changed.y0 && y < changed.y1; };  // whether row y has any
    std::fill_n(col, n, Cell{});
    for (int y = std::max(reach.y0, changed.y0); y < std::min(reach.y0 + rh_, changed.y1); ++y) {
      const Small *a = is(y), *b = was(y);
      for (std::size_t k = 0; k < n; ++k) col[k] += change(a[k], b[k]);
    }
    Cell* p = prefix_.data();
    for (int y = reach.y0; y < reach.y1; ++y) {
      if (y > reach.y0) {  // the row below comes in, the one above goes
        const int in = y + rh_ - 1, out = y - 1;
        const Small *ia = is(in), *ib = was(in), *oa = is(out), *ob = was(out);
        if (changes(in) && changes(out))
          for (std::size_t k = 0; k < n; ++k)
            col[k] += change(ia[k], ib[k]) - change(oa[k], ob[k]);
        else if (changes(in))
          for (std::size_t k = 0; k < n; ++k) col[k] += change(ia[k], ib[k]);
        else if (changes(out))
          for (std::size_t k = 0; k < n; ++k) col[k] -= change(oa[k], ob[k]);
      }
      Cell run{};
      p[0] = run;
      for (std::size_t k = 0; k < n; ++k) p[k + 1] = run += col[k];
      row(y, static_cast<const Cell*>(p));
    }
  }

 private:
  int w_ = 0, h_ = 0, rh_ = 1;
  std::vector<Cell> col_;     // per changed column, the sum of its changes over a region's rows
  std::vector<Cell> prefix_;  // those sums added up along the row
};

// The most pixels marked in one region rw x rh, at every position, for the
// two widths (rw[0] <= rw[1]): w x h marks of 0 or 1.
void most(const std::uint8_t* marks, int w, int h, int rh, const int rw[2], long out[2], std::vector<std::uint32_t>& scratch);

}  // namespace flash::meter
