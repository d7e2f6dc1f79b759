/*
 * Keeps planes of per-pixel values, change marks and rises, and turns them into sums over windows
 * of rows. change() fills the planes and notes the columns it touched in each row; row() slides
 * column sums down those planes and adds them up from the left; shown() clears the marks and rises
 * in the noted columns alone and leaves the values. reset() sizes it all and has to come first.
 * windowmin works apart from the class, on arrays its caller gives it.
 */
#include "hosts/shared/flash/boxsums.h"

#include <algorithm>
#include <type_traits>

namespace flash {

namespace {
constexpr std::size_t readpast = 8;  // values read past a row's last column by eights
}

void Boxes::reset(int w, int h, int rows, const kernel::Ops& ops) {
  ops_ = &ops;
  w_ = w;
  h_ = h;
  rows_ = rows;
  const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  for (auto* v : {&py_, &pr_, &pi_, &rise_y_, &rise_i_}) v->assign(n, 0);
  for (auto* v : {&pgb_, &rise_q_}) v->assign(n, 0);
  for (auto* v : {&cy_, &ci_, &cq_}) v->assign(n, 0);
  from_.assign(static_cast<std::size_t>(h), 0);
  to_.assign(static_cast<std::size_t>(h), 0);
  for (int l = 0; l < lanes; ++l) {
    cols_[l].assign(static_cast<std::size_t>(w), 0);
    pre_[l].assign(static_cast<std::size_t>(w) + 1 + readpast, 0);
  }
}

// count has to be at least 1, as the last row touched is worked out from end - 1.
void Boxes::change(std::size_t at0, std::size_t count, const Quantities& was, const Quantities& now) {
  const std::int64_t qnow = std::int64_t{now.r} - now.gb, qwas = std::int64_t{was.r} - was.gb;
  const auto at = static_cast<std::ptrdiff_t>(at0);
  const auto fill = [&](auto& v, auto value) {
    std::fill_n(v.begin() + at, count, static_cast<typename std::decay_t<decltype(v)>::value_type>(value));
  };
  fill(py_, now.y);
  fill(pr_, now.r);
  fill(pgb_, now.gb);
  fill(pi_, now.i);
  fill(cy_, now.y != was.y);
  fill(ci_, now.i != was.i);
  fill(cq_, qnow != qwas);
  fill(rise_y_, now.y > was.y ? now.y - was.y : 0);
  fill(rise_i_, now.i > was.i ? now.i - was.i : 0);
  fill(rise_q_, qnow > qwas ? qnow - qwas : 0);
  // each row's span of pixels named, to be cleared when shown
  const std::size_t w = static_cast<std::size_t>(w_), end = at0 + count;
  // A run may cross rows: with w = 640, pixels 630 to 649 give columns 630 to 639 of row 0 and 0
  // to 9 of row 1.
  for (std::size_t row = at0 / w; row <= (end - 1) / w; ++row) {
    const std::size_t a = std::max(at0, row * w) - row * w, b = std::min(end, (row + 1) * w) - row * w;
    // An empty span is replaced, not widened: its start of 0 would otherwise win the minimum and
    // stretch the span to the left edge.
    if (from_[row] >= to_[row]) {
      from_[row] = a;
      to_[row] = b;
    } else {
      from_[row] = std::min(from_[row], a);
      to_[row] = std::max(to_[row], b);
    }
  }
}

void Boxes::shown() {
  const std::size_t w = static_cast<std::size_t>(w_);
  for (std::size_t row = 0; row < static_cast<std::size_t>(h_); ++row) {
    if (from_[row] >= to_[row]) continue;
    const auto a = static_cast<std::ptrdiff_t>(row * w + from_[row]);
    const std::size_t k = to_[row] - from_[row];
    from_[row] = to_[row] = 0;
    for (auto* v : {&cy_, &ci_, &cq_}) std::fill_n(v->begin() + a, k, 0);
    for (auto* v : {&rise_y_, &rise_i_}) std::fill_n(v->begin() + a, k, 0);
    std::fill_n(rise_q_.begin() + a, k, 0);
  }
}

void Boxes::row(int top, bool rises, bool along) {
  const std::size_t w = static_cast<std::size_t>(w_);
  const auto slide = [&](std::uint32_t* col, const auto* plane) {
    if (top == 0) {
      std::fill(col, col + w, 0u);
      for (int k = 0; k < rows_; ++k) {
        const auto* p = plane + static_cast<std::size_t>(k) * w;
        for (std::size_t x = 0; x < w; ++x) col[x] += p[x];
      }
      return;
    }
    // One row enters and one leaves: with rows_ = 3, top = 1 adds row 3 and drops row 0. This
    // holds only if the columns still have the sums of the window at top - 1.
    const auto* in = plane + static_cast<std::size_t>(top + rows_ - 1) * w;
    const auto* out = plane + static_cast<std::size_t>(top - 1) * w;
    using T = std::remove_cv_t<std::remove_pointer_t<decltype(in)>>;
    if constexpr (sizeof(T) == 1) ops_->slide8(col, in, out, w);
    else if constexpr (sizeof(T) == 2) ops_->slide16(col, in, out, w);
    else ops_->slide32(col, in, out, w);
  };
  slide(cols_[y].data(), py_.data());
  slide(cols_[r].data(), pr_.data());
  slide(cols_[gb].data(), pgb_.data());
  slide(cols_[i].data(), pi_.data());
  slide(cols_[cy].data(), cy_.data());
  slide(cols_[ci].data(), ci_.data());
  // Columns skipped here miss a slide, so the rise lanes are right only if rises has been true on
  // every row since top = 0.
  if (rises) {
    slide(cols_[ry].data(), rise_y_.data());
    slide(cols_[rq].data(), rise_q_.data());
    slide(cols_[ri].data(), rise_i_.data());
  }
  // pre_ then keeps an earlier row's sums, which along() and sum() would still return.
  if (!along) return;
  for (int l = 0; l < (rises ? lanes : values); ++l) {
    std::uint32_t* pre = pre_[l].data();
    ops_->along(pre, cols_[l].data(), w);
    // Read past the last column by eights, the running sum stays what it
    // was there: the positions past the last region's sum part of a region,
    // whose sums fit a lane as a region's do (never garbage that overflows).
    std::fill(pre + w + 1, pre + w + 1 + readpast, pre[w]);
  }
}

// By blocks of k: the least from each block's start up to an item and from
// an item to the block's end, so that every window is one of each (van
// Herk, Gil and Werman).
void windowmin(const std::uint16_t* in, std::size_t n, std::size_t len, std::size_t k, std::uint16_t* out,
               std::uint16_t* fwd, std::uint16_t* back) {
  for (std::size_t j = 0; j < n; ++j) {
    const std::uint16_t* a = in + j * len;
    std::uint16_t* f = fwd + j * len;
    if (j % k == 0) {
      std::copy(a, a + len, f);
    } else {
      const std::uint16_t* p = f - len;
      for (std::size_t e = 0; e < len; ++e) f[e] = std::min(p[e], a[e]);
    }
  }
  for (std::size_t j = n; j-- > 0;) {
    const std::uint16_t* a = in + j * len;
    std::uint16_t* b = back + j * len;
    // The last item starts a run too, since n need not be a multiple of k.
    if (j % k == k - 1 || j == n - 1) {
      std::copy(a, a + len, b);
    } else {
      const std::uint16_t* nx = b + len;
      for (std::size_t e = 0; e < len; ++e) b[e] = std::min(nx[e], a[e]);
    }
  }
  // With k = 3, the window from j = 2 is back[2], item 2 alone, and fwd[4], items 3 and 4. From a
  // block's start both cover the same whole block, which leaves a minimum unchanged.
  for (std::size_t j = 0; j + k <= n; ++j) {
    const std::uint16_t* b = back + j * len;
    const std::uint16_t* f = fwd + (j + k - 1) * len;
    std::uint16_t* o = out + j * len;
    for (std::size_t e = 0; e < len; ++e) o[e] = std::min(b[e], f[e]);
  }
}

}  // namespace flash
