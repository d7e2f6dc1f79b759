#include "hosts/shared/flash/regions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace flash {

namespace {

// The accumulated readings keep each frame's change of a region's mean in
// 16 bits: a change of the mean luminance of 1 is this many units, and of
// the mean red quantity of 1 this many.
constexpr double ringlum = 32767.0;
constexpr double ringred = 100.0;
constexpr std::int32_t reachlum = 3277;  // 0.1, rounded up
constexpr std::int32_t reachred = 2000;  // 20
constexpr std::uint32_t second = 1000000u;
constexpr int rounds_by_direction = 4;  // rounds holding only the pixels that move the blocked way

// Four lanes of 32 bits: the loops over a row that the compiler leaves
// scalar at -O2 (it cannot tell the rows apart), written four at a time.
using Lanes = std::int32_t __attribute__((vector_size(16)));
inline Lanes load(const std::int32_t* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store(std::int32_t* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

// The regions' readings four at a time, lane for lane the same arithmetic
// as one at a time: masks are -1 (true) or 0.
using I4 = Lanes;
using F4 = float __attribute__((vector_size(16)));
using D4 = double __attribute__((vector_size(32)));
using S4 = std::int16_t __attribute__((vector_size(8)));
using B4 = std::uint8_t __attribute__((vector_size(4)));
template <class V, class T>
inline V get(const T* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class V, class T>
inline void put(T* p, V v) {
  std::memcpy(p, &v, sizeof v);
}
inline I4 sel(I4 m, I4 a, I4 b) { return (a & m) | (b & ~m); }
inline F4 sel(I4 m, F4 a, F4 b) { return reinterpret_cast<F4>(sel(m, reinterpret_cast<I4>(a), reinterpret_cast<I4>(b))); }
inline I4 abs4(I4 a) { return sel(a < 0, -a, a); }
inline I4 samesign4(I4 a, I4 b) { return ~(((a < 0) & (b > 0)) | ((a > 0) & (b < 0))); }
inline int lanes(I4 m) { return (m[0] & 1) | (m[1] & 2) | (m[2] & 4) | (m[3] & 8); }
inline bool none(I4 m) {
  std::uint64_t h[2];
  std::memcpy(h, &m, sizeof h);
  return (h[0] | h[1]) == 0;
}
const I4 lane = {0, 1, 2, 3}, bit = {1, 2, 4, 8};

// The change of a region's sum (of fixed-point values) as the ring keeps
// it, four at a time: times per, a factor of 2^32 (the ring's units over the
// region's area and the values' unit), rounded; never rounded to no change.
// A change is at most the largest sum, which per takes to 2^32 times 32767
// or less (2^47), so the product and its floor are exact in double.
// Scaled, it lies within 2^16 of 0 with 32 bits below the point: 2^20
// more is exact, and positive, so truncated it is the floor plus 2^20.
inline I4 ringchange4(I4 now, I4 was, double per) {
  const D4 d = __builtin_convertvector(now, D4) - __builtin_convertvector(was, D4);
  const D4 x = (d * per + 2147483648.0) * (1.0 / 4294967296.0) + 1048576.0;
  I4 q = __builtin_convertvector(x, I4) - 1048576;
  const I4 moved = now != was;
  q = sel(q == 0, sel(now > was, I4{} + 1, I4{} - 1), q);
  q = sel(q > 32767, I4{} + 32767, sel(q < -32767, I4{} - 32767, q));
  return q & moved;
}

// col[x] += add[x] (- sub[x]) for n values.
void addrow(std::int32_t* col, const std::int32_t* add, int n) {
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    store(col + x, load(col + x) + load(add + x));
    store(col + x + 4, load(col + x + 4) + load(add + x + 4));
  }
  for (; x < n; ++x) col[x] += add[x];
}
void moverow(std::int32_t* col, const std::int32_t* add, const std::int32_t* sub, int n) {
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    store(col + x, load(col + x) + (load(add + x) - load(sub + x)));
    store(col + x + 4, load(col + x + 4) + (load(add + x + 4) - load(sub + x + 4)));
  }
  for (; x < n; ++x) col[x] += add[x] - sub[x];
}

// Sums of the rw x rh boxes of a w x h array whose corners lie in columns
// x0 to x1 - 1 and rows y0 to y1 - 1 (out is nx = w - rw + 1 to a row), by
// running column sums, and along a row four running sums at once: the sum
// four on is the sum less four columns on its left and more four on its
// right. Where a sum differs from the one out held, the region's byte in
// moved is set. The lanes add modulo 2^32 (a run of columns can exceed 32
// bits where a box does not), which leaves every box's sum exact.
using U4 = std::uint32_t __attribute__((vector_size(16)));
inline U4 four(const std::int32_t* p) {  // lane k: p[k] + p[k + 1] + p[k + 2] + p[k + 3]
  return get<U4>(p) + get<U4>(p + 1) + get<U4>(p + 2) + get<U4>(p + 3);
}
template <bool mark>
void boxes(const std::int32_t* px, int w, int rw, int rh, int x0, int x1, int y0, int y1, std::int32_t* out,
           std::int32_t* col, std::uint8_t* moved) {
  const int nx = w - rw + 1, cw = x1 - x0 + rw - 1, n = x1 - x0;
  std::fill(col, col + cw, 0);
  for (int y = y0; y < y0 + rh; ++y) addrow(col, px + static_cast<std::size_t>(y) * w + x0, cw);
  for (int oy = y0; oy < y1; ++oy) {
    std::uint32_t first = 0;
    {
      U4 acc{};
      int x = 0;
      for (; x + 4 <= rw; x += 4) acc += get<U4>(col + x);
      first = acc[0] + acc[1] + acc[2] + acc[3];
      for (; x < rw; ++x) first += static_cast<std::uint32_t>(col[x]);
    }
    const std::size_t at = static_cast<std::size_t>(oy) * nx + x0;
    std::int32_t* o = out + at;
    std::uint8_t* m = moved + at;
    int x = 0;  // the outputs made
    std::int32_t s = static_cast<std::int32_t>(first);
    if (n >= 8) {
      std::int32_t q[4] = {s};
      for (int k = 1; k < 4; ++k) q[k] = q[k - 1] + (col[rw + k - 1] - col[k - 1]);
      U4 v = get<U4>(q);
      for (;; x += 4) {
        if (mark) put(m + x, get<B4>(m + x) | __builtin_convertvector((reinterpret_cast<I4>(v) != get<I4>(o + x)) & 1, B4));
        put(o + x, v);
        if (x + 8 > n) break;
        v += four(col + x + rw) - four(col + x);
      }
      s = static_cast<std::int32_t>(v[3]);
      x += 4;
    } else {
      if (mark) m[0] |= o[0] != s;
      o[0] = s;
      x = 1;
    }
    for (; x < n; ++x) {
      s += col[x + rw - 1] - col[x - 1];
      if (mark) m[x] |= o[x] != s;
      o[x] = s;
    }
    if (oy + 1 < y1)
      moverow(col, px + static_cast<std::size_t>(oy + rh) * w + x0, px + static_cast<std::size_t>(oy) * w + x0, cw);
  }
}

}  // namespace

void Regions::reset(int w, int h) {
  w_ = std::max(1, w);
  h_ = std::max(1, h);
  rw_ = std::max(1, (w_ + 2) / 3);
  rh_ = std::max(1, (h_ + 2) / 3);
  nx_ = w_ - rw_ + 1;
  ny_ = h_ - rh_ + 1;
  n_ = static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_);
  regions_ = static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_);
  stride_ = (regions_ + 3) & ~std::size_t{3};
  const std::size_t padded = stride_ + 4;  // four regions are read from any one on
  seen_ = any_ = asking_ = false;
  latest_ = 0;
  mostrounds_ = 0;
  shown_.assign(n_, 0);
  for (auto* v : {&nl_, &ni_, &nu_, &ns_, &nc_, &nd_}) v->assign(n_, 0);
  changes_.assign(n_, Change{});
  changed_ = 0;
  cx0_ = cy0_ = 0;
  cx1_ = cy1_ = -1;
  for (auto* v : {&al_, &ai_, &au_, &as_, &ac_, &ad_, &lastl_, &lasti_, &lastu_, &lasts_, &dropl_, &dropr_, &accl_,
                  &accr_, &rsat_, &adl_, &adr_, &aaccl_, &aaccr_, &abits_})
    v->assign(padded, 0);
  for (auto* v : {&glo_, &ghi_, &gext_, &rlo_, &rhi_, &rext_, &av_, &aq_}) v->assign(padded, 0.0f);
  gdir_.assign(padded, -2);
  rdir_.assign(padded, -2);
  found_.assign(padded, 0);
  budget_.assign(regions_ * readings, Budget{});
  runl_.assign(regions_, 0);
  runr_.assign(regions_, 0);
  {
    const double area = static_cast<double>(rw_) * rh_;
    area_ = static_cast<std::int64_t>(rw_) * rh_;
    quarter_ = static_cast<std::int32_t>((area_ + 3) / 4);
    // A pixel's values in fixed point, as fine as a region's sum of them
    // allows in 32 bits: 2^16 of luminance, 2^8 of the red quantity (at most
    // 320), 2^15 of R - G - B and 0.2 R - 0.8 G - 0.8 B (at most 2 either
    // way), coarser only in regions larger than the screen grid's.
    const auto fits = [&](double largest, double unit) {
      return std::max(1.0, std::min(unit, std::floor(2147483647.0 / (largest * area))));
    };
    unitl_ = fits(1, 65536);
    uniti_ = fits(320, 256);
    unitu_ = fits(2, 32768);
    meanl_ = 1.0 / (area * unitl_);
    meanq_ = 320.0 / (area * unitu_);
    darkl_ = 0.8 * area * unitl_;
    dark_ = static_cast<std::int32_t>(std::ceil(darkl_));
    perl_ = std::llround(4294967296.0 * ringlum / (area * unitl_));
    perr_ = std::llround(4294967296.0 * ringred / (area * uniti_));
  }
  slots_ = 64;
  ringl_.assign(slots_ * stride_, 0);
  ringr_.assign(slots_ * stride_, 0);
  ringt_.assign(slots_, 0);
  frame_ = oldest_ = 0;
  for (auto& q : block_)
    for (auto& d : q) d.assign(regions_, 0);
  for (auto& q : cover_)
    for (auto& d : q) d.assign(static_cast<std::size_t>(nx_ + 1) * static_cast<std::size_t>(ny_ + 1), 0);
  col_.assign(static_cast<std::size_t>(w_), 0);
  moved_.assign(padded, 0);
  blockedat_.clear();
  blockedat_.reserve(regions_);
  wasblocked_.clear();
  wasblocked_.reserve(regions_);
  cache_.assign(4096, Cached{});
}

inline const Regions::Quantities& Regions::quantities(std::uint32_t c) {
  c &= 0xFFFFFFu;
  Cached& e = cache_[(c * 2654435761u) >> 20];
  if (e.c != c) [[unlikely]] {
    const Light l = light(c);
    const float r = linear(static_cast<std::uint8_t>(c >> 16)), g = linear(static_cast<std::uint8_t>(c >> 8)),
                b = linear(static_cast<std::uint8_t>(c));
    e.c = c;
    e.q = {static_cast<std::int32_t>(std::lround(l.lum * unitl_)),
           static_cast<std::int32_t>(std::lround((l.sat ? l.q : 0.0f) * uniti_)),
           static_cast<std::int32_t>(std::lround((r - g - b) * unitu_)),
           // >= 0 exactly where R >= 0.8 (R + G + B)
           static_cast<std::int32_t>(std::lround((0.2f * r - 0.8f * g - 0.8f * b) * unitu_))};
  }
  return e.q;
}

void Regions::sums() {
  std::uint8_t* m = moved_.data();
  for (auto [px, out] : {std::pair{&nl_, &al_}, {&ni_, &ai_}, {&nu_, &au_}, {&ns_, &as_}, {&nc_, &ac_}, {&nd_, &ad_}})
    boxes<false>(px->data(), w_, rw_, rh_, 0, nx_, 0, ny_, out->data(), col_.data(), m);
}

void Regions::sums(int x0, int x1, int y0, int y1, bool mark) {
  std::uint8_t* m = moved_.data();
  for (auto [px, out] : {std::pair{&nl_, &al_}, {&ni_, &ai_}, {&nu_, &au_}, {&ns_, &as_}, {&nc_, &ac_}, {&nd_, &ad_}})
    if (mark)
      boxes<true>(px->data(), w_, rw_, rh_, x0, x1, y0, y1, out->data(), col_.data(), m);
    else
      boxes<false>(px->data(), w_, rw_, rh_, x0, x1, y0, y1, out->data(), col_.data(), m);
}

struct Regions::Asked {
  F4 v, q;                  // the plain readings' values
  I4 sat;                   // the mean colour saturated red
  I4 fg, fr, fal, far;      // the transitions found: plain general, red; accumulated luminance, red
  I4 dl, dr;                // the changes the ring keeps
  I4 runl, runr;            // the accumulated sums go on with their runs
  I4 accl, accr;            // and come to these
};

// No pixel's luminance or red quantity changed (so neither did their sums),
// the mean colour is the same, and nothing leaves an accumulated sum: no
// reading can move. The lanes that can, as bits.
__attribute__((always_inline)) inline int Regions::changing(std::size_t r) const {
  const I4 c = (get<I4>(&ac_[r]) | get<I4>(&ad_[r]) | get<I4>(&dropl_[r]) | get<I4>(&dropr_[r])) != 0;
  const I4 m = c | (get<I4>(&au_[r]) != get<I4>(&lastu_[r])) | (get<I4>(&as_[r]) != get<I4>(&lasts_[r]));
  return none(m) ? 0 : lanes(m);
}

// The four readings of regions r to r + 3 for what is asked, worked out:
// what showing it would do, not yet taken.
__attribute__((always_inline)) inline void Regions::ask(std::size_t r, Asked& a) const {
  const I4 l = get<I4>(&al_[r]), u = get<I4>(&au_[r]), sv = get<I4>(&as_[r]), ll = get<I4>(&lastl_[r]);
  // plain: the mean luminance (general on it) ...
  a.v = __builtin_convertvector(__builtin_convertvector(l, D4) * meanl_, F4);
  {
    const I4 dir = get<I4>(&gdir_[r]);
    const F4 lo = get<F4>(&glo_[r]), hi = get<F4>(&ghi_[r]), ex = get<F4>(&gext_[r]), v = a.v;
    const I4 up0 = (v - lo >= static_cast<float>(rule::lumstep)) & (lo < static_cast<float>(rule::darkest)), down0 = (hi - v >= static_cast<float>(rule::lumstep)) & (v < static_cast<float>(rule::darkest));
    const I4 down1 = (ex - v >= static_cast<float>(rule::lumstep)) & (v < static_cast<float>(rule::darkest)), up2 = (v - ex >= static_cast<float>(rule::lumstep)) & (ex < static_cast<float>(rule::darkest));
    a.fg = (((-up0) | (down0 & ~up0)) & (dir == 0)) | (down1 & (dir == 1)) | ((-up2) & (dir == -1));
  }
  // ... and the red quantity and saturation of the mean colour (red on them)
  {
    const D4 q = __builtin_convertvector(u, D4) * meanq_;
    a.q = sel(u > 0, __builtin_convertvector(q, F4), F4{});  // the mean as 0 where it is not above it
  }
  a.sat = (sv > 0) | ((sv == 0) & (u > 0));
  {
    const I4 dir = get<I4>(&rdir_[r]), s = get<I4>(&rsat_[r]);
    const F4 lo = get<F4>(&rlo_[r]), hi = get<F4>(&rhi_[r]), ex = get<F4>(&rext_[r]), q = a.q;
    const I4 losat = (s & 1) != 0, hisat = (s & 2) != 0, exsat = (s & 4) != 0;
    const I4 up0 = (q - lo > static_cast<float>(rule::redstep)) & (a.sat | losat), down0 = (hi - q > static_cast<float>(rule::redstep)) & (a.sat | hisat);
    const I4 down1 = (ex - q > static_cast<float>(rule::redstep)) & (a.sat | exsat), up2 = (q - ex > static_cast<float>(rule::redstep)) & (a.sat | exsat);
    a.fr = (((-up0) | (down0 & ~up0)) & (dir == 0)) | (down1 & (dir == 1)) | ((-up2) & (dir == -1));
  }
  // accumulated: a change counts when a quarter of the pixels changed
  a.dl = ringchange4(l, ll, static_cast<double>(perl_)) & (get<I4>(&ac_[r]) >= quarter_);
  a.dr = ringchange4(get<I4>(&ai_[r]), get<I4>(&lasti_[r]), static_cast<double>(perr_)) & (get<I4>(&ad_[r]) >= quarter_);
  const I4 gl = get<I4>(&accl_[r]), gr = get<I4>(&accr_[r]);
  a.runl = samesign4(gl, a.dl);
  a.runr = samesign4(gr, a.dr);
  a.accl = sel(a.runl, gl - get<I4>(&dropl_[r]) + a.dl, a.dl);
  a.accr = sel(a.runr, gr - get<I4>(&dropr_[r]) + a.dr, a.dr);
  a.fal = (abs4(a.accl) >= reachlum) & ~(samesign4(gl, a.accl) & (abs4(gl) >= reachlum)) & (sel(l < ll, l, ll) < dark_) &
          sel(a.accl > 0, I4{} + 1, I4{} - 1);
  a.far = (abs4(a.accr) >= reachred) & ~(samesign4(gr, a.accr) & (abs4(gr) >= reachred)) &
          sel(a.accr > 0, I4{} + 1, I4{} - 1);
}

// Regions r to r + 3 of the lanes in mask asked: what they found kept, and
// those blocked listed.
__attribute__((always_inline)) inline void Regions::asks(std::size_t r, int mask, std::uint32_t now) {
  Asked a;
  ask(r, a);
  const I4 found = (a.fg & 0xFF) | ((a.fr & 0xFF) << 8) | ((a.fal & 0xFF) << 16) | (a.far << 24);
  // Kept for all four: what asking gives depends only on the sums and the
  // state, which stay as they are until the sums move, and then a region
  // that changes is asked again.
  put(&found_[r], found);
  put(&av_[r], a.v);
  put(&aq_[r], a.q);
  put(&adl_[r], a.dl);
  put(&adr_[r], a.dr);
  put(&aaccl_[r], a.accl);
  put(&aaccr_[r], a.accr);
  put(&abits_[r], (a.sat & 1) | (a.runl & 2) | (a.runr & 4));
  const I4 in = ((I4{} + mask) & bit) != 0;
  if (none(found & in)) return;  // most often: no transition at all
  const int any = lanes(found != 0) & mask;
  for (int k = 0; k < 4; ++k)
    if (any >> k & 1 && blocks(r + k, static_cast<std::uint32_t>(found[k]), now))
      blockedat_.push_back(static_cast<std::uint32_t>(r + k));
}

inline bool Regions::blocks(std::size_t r, std::uint32_t found, std::uint32_t now) {
  static constexpr int quantity[readings] = {0, 2, 0, 1};  // the pixels' values that move a reading: luminance, R - G - B, red quantity
  if (found == 0) return false;
  bool blocked = false;
  for (int k = 0; k < readings; ++k) {
    const auto f = static_cast<std::int8_t>(found >> (8 * k));
    const Budget& b = budget_[r * readings + static_cast<std::size_t>(k)];
    if (!f || b.n < most || now - b.t[0] >= second) continue;
    const int d = f > 0 ? 0 : 1;
    block_[quantity[k]][d][r] = 1;
    blocked_[quantity[k]][d] = true;
    blocked = true;
  }
  return blocked;
}

// What was asked of the regions among r to r + 3 in mask (those that
// change) is shown; all: every one of them.
template <bool all>
__attribute__((always_inline)) inline void Regions::take(std::size_t r, int mask, std::uint32_t now, std::size_t slot) {
  const I4 in = ((I4{} + mask) & bit) != 0;
  // the lanes in mask take a, the others keep b; mask m narrowed to them
  const auto pick = [&](auto a, auto b) __attribute__((always_inline)) {
    if constexpr (all) {
      return a;
    } else {
      return sel(in, a, b);
    }
  };
  const auto only = [&](I4 m) __attribute__((always_inline)) {
    if constexpr (all) {
      return m;
    } else {
      return m & in;
    }
  };
  Asked a;
  {
    const I4 found = get<I4>(&found_[r]), bits = get<I4>(&abits_[r]);
    a.fg = (found << 24) >> 24;
    a.fr = (found << 16) >> 24;
    a.fal = (found << 8) >> 24;
    a.far = found >> 24;
    a.v = get<F4>(&av_[r]);
    a.q = get<F4>(&aq_[r]);
    a.dl = get<I4>(&adl_[r]);
    a.dr = get<I4>(&adr_[r]);
    a.accl = get<I4>(&aaccl_[r]);
    a.accr = get<I4>(&aaccr_[r]);
    a.sat = (bits & 1) != 0;
    a.runl = (bits & 2) != 0;
    a.runr = (bits & 4) != 0;
  }
  {  // the general track, as flash::commit with states never saturated
    const I4 dir = get<I4>(&gdir_[r]);
    const F4 lo = get<F4>(&glo_[r]), hi = get<F4>(&ghi_[r]), ex = get<F4>(&gext_[r]), v = a.v;
    const I4 unseen = dir == -2, turn = a.fg != 0, on = ~unseen & ~turn;
    const I4 tolo = unseen | (on & (dir == 0) & (v < lo)), tohi = unseen | (on & (dir == 0) & (v > hi));
    const I4 toex = turn | (on & (((dir == 1) & (v > ex)) | ((dir == -1) & (v < ex))));
    put(&glo_[r], sel(only(tolo), v, lo));
    put(&ghi_[r], sel(only(tohi), v, hi));
    put(&gext_[r], sel(only(toex), v, ex));
    put(&gdir_[r], pick(sel(unseen, I4{}, sel(turn, a.fg, dir)), dir));
  }
  {  // the red track
    const I4 dir = get<I4>(&rdir_[r]), s = get<I4>(&rsat_[r]), sat = a.sat;
    const F4 lo = get<F4>(&rlo_[r]), hi = get<F4>(&rhi_[r]), ex = get<F4>(&rext_[r]), q = a.q;
    const I4 unseen = dir == -2, turn = a.fr != 0, on = ~unseen & ~turn;
    const I4 tolo = unseen | (on & (dir == 0) & ((q < lo) | ((q == lo) & sat)));
    const I4 tohi = unseen | (on & (dir == 0) & ((q > hi) | ((q == hi) & sat)));
    const I4 toex =
        turn | (on & (((dir == 1) & ((q > ex) | ((q == ex) & sat))) | ((dir == -1) & ((q < ex) | ((q == ex) & sat)))));
    put(&rlo_[r], sel(only(tolo), q, lo));
    put(&rhi_[r], sel(only(tohi), q, hi));
    put(&rext_[r], sel(only(toex), q, ex));
    const I4 bits = sel(tolo, sat & 1, s & 1) | sel(tohi, sat & 2, s & 2) | sel(toex, sat & 4, s & 4);
    put(&rsat_[r], pick(bits, s));
    put(&rdir_[r], pick(sel(unseen, I4{}, sel(turn, a.fr, dir)), dir));
  }
  put(&accl_[r], pick(a.accl, get<I4>(&accl_[r])));
  put(&accr_[r], pick(a.accr, get<I4>(&accr_[r])));
  put(&ringl_[slot + r], __builtin_convertvector(only(a.dl), S4));
  put(&ringr_[slot + r], __builtin_convertvector(only(a.dr), S4));
  put(&lastl_[r], pick(get<I4>(&al_[r]), get<I4>(&lastl_[r])));
  put(&lasti_[r], pick(get<I4>(&ai_[r]), get<I4>(&lasti_[r])));
  put(&lastu_[r], pick(get<I4>(&au_[r]), get<I4>(&lastu_[r])));
  put(&lasts_[r], pick(get<I4>(&as_[r]), get<I4>(&lasts_[r])));
  if (none(only((~a.runl) | (~a.runr) | a.fg | a.fr | a.fal | a.far))) return;
  const int newrunl = lanes(~a.runl) & mask, newrunr = lanes(~a.runr) & mask;
  const int found = lanes((a.fg | a.fr | a.fal | a.far) != 0) & mask;
  for (int k = 0; k < 4; ++k) {
    const std::size_t g = r + static_cast<std::size_t>(k);
    if (newrunl >> k & 1) runl_[g] = frame_;
    if (newrunr >> k & 1) runr_[g] = frame_;
    if (!(found >> k & 1)) continue;
    const std::int32_t f[readings] = {a.fg[k], a.fr[k], a.fal[k], a.far[k]};
    for (int j = 0; j < readings; ++j)
      if (f[j]) place(budget_[g * readings + static_cast<std::size_t>(j)], now);
    latest_ = now;
    any_ = true;
  }
}

void Regions::place(Budget& b, std::uint32_t now) {
  if (b.n < most) {
    b.t[b.n++] = now;
    return;
  }
  for (int i = 1; i < most; ++i) b.t[i - 1] = b.t[i];
  b.t[most - 1] = now;
}

// The frames that leave the last second now: what each took part in of a
// region's accumulated sum leaves it.
void Regions::leaving(std::uint32_t now) {
  std::fill(dropl_.begin(), dropl_.end(), 0);
  std::fill(dropr_.begin(), dropr_.end(), 0);
  while (oldest_ < frame_ && now - ringt_[oldest_ % slots_] >= second) {
    const std::size_t slot = static_cast<std::size_t>(oldest_ % slots_) * stride_;
    for (std::size_t r = 0; r < regions_; ++r) {
      if (runl_[r] <= oldest_) dropl_[r] += ringl_[slot + r];
      if (runr_[r] <= oldest_) dropr_[r] += ringr_[slot + r];
    }
    ++oldest_;
  }
  if (frame_ - oldest_ >= slots_) grow();
}

// More frames in a second than the window has slots: twice the slots, the
// frames kept where they belong.
void Regions::grow() {
  const std::uint64_t more = slots_ * 2;
  std::vector<std::int16_t> l(more * stride_, 0), r(more * stride_, 0);
  std::vector<std::uint32_t> t(more, 0);
  for (std::uint64_t f = oldest_; f < frame_; ++f) {
    const std::size_t from = static_cast<std::size_t>(f % slots_), to = static_cast<std::size_t>(f % more);
    std::memcpy(&l[to * stride_], &ringl_[from * stride_], stride_ * sizeof(std::int16_t));
    std::memcpy(&r[to * stride_], &ringr_[from * stride_], stride_ * sizeof(std::int16_t));
    t[to] = ringt_[from];
  }
  ringl_.swap(l);
  ringr_.swap(r);
  ringt_.swap(t);
  slots_ = more;
}

std::size_t Regions::limit(std::uint32_t* next, std::uint32_t now, std::uint8_t* held) {
  next_ = next;
  // What is asked, pixel by pixel: the values of a pixel that changes, its
  // old ones kept; the others keep theirs. The sums can move only in the
  // box of the pixels asked to change last time (their marks of a change
  // go) and this time.
  int bx0 = cx0_, bx1 = cx1_, by0 = cy0_, by1 = cy1_;
  // Asked again before it was taken: the pixels the last asking changed
  // have the values of what is shown once more, so one put back since (or
  // asked another colour) is asked from what it shows.
  if (asking_)
    for (const Change& c : changes()) {
      nl_[c.i] = c.was.lum;
      ni_[c.i] = c.was.iris;
      nu_[c.i] = c.was.u;
      ns_[c.i] = c.was.s;
    }
  asking_ = true;
  for (const Change& c : changes()) nc_[c.i] = nd_[c.i] = 0;
  changed_ = 0;
  Change* const list = changes_.data();
  int cx0 = w_, cx1 = -1, cy0 = h_, cy1 = -1;
  const std::uint32_t* const shown = shown_.data();
  const auto change = [&](std::size_t i) __attribute__((always_inline)) {
    const std::uint32_t c = next[i] & 0xFFFFFFu;
    const Quantities& q = quantities(c);
    const std::int32_t wasl = nl_[i], wasi = ni_[i];
    list[changed_++] = {static_cast<std::uint32_t>(i), {wasl, wasi, nu_[i], ns_[i]}};
    nl_[i] = q.lum;
    ni_[i] = q.iris;
    nu_[i] = q.u;
    ns_[i] = q.s;
    nc_[i] = seen_ && q.lum != wasl;
    nd_[i] = seen_ && q.iris != wasi;
  };
  for (int y = 0; y < h_; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(w_);
    int x = 0;
    for (; x + 4 <= w_; x += 4) {  // most pixels keep their colours: four at a time
      const I4 c = get<I4>(next + row + x) & 0xFFFFFF;
      const I4 differ = c != get<I4>(shown + row + x);
      if (seen_ && none(differ)) continue;
      const int mask = seen_ ? lanes(differ) : 15;
      for (int k = 0; k < 4; ++k)
        if (mask >> k & 1) change(row + static_cast<std::size_t>(x + k));
      cx0 = std::min(cx0, x + (mask & 1 ? 0 : mask & 2 ? 1 : mask & 4 ? 2 : 3));
      cx1 = std::max(cx1, x + (mask & 8 ? 3 : mask & 4 ? 2 : mask & 2 ? 1 : 0));
      if (cy1 < 0) cy0 = y;
      cy1 = y;
    }
    for (; x < w_; ++x)
      if (!seen_ || (next[row + x] & 0xFFFFFFu) != shown[row + x]) {
        change(row + static_cast<std::size_t>(x));
        cx0 = std::min(cx0, x);
        cx1 = std::max(cx1, x);
        if (cy1 < 0) cy0 = y;
        cy1 = y;
      }
  }
  cx0_ = cx0;
  cx1_ = cx1;
  cy0_ = cy0;
  cy1_ = cy1;
  if (!seen_) {
    sums();
    return 0;  // the first picture: nothing to hold it against
  }
  if (leftat_ != frame_ || !left_) {  // once a frame, however often it is asked again
    leaving(now);
    leftat_ = frame_;
    left_ = true;
  }
  bx0 = std::min(bx0, cx0);
  bx1 = std::max(bx1, cx1);
  by0 = std::min(by0, cy0);
  by1 = std::max(by1, cy1);
  if (bx0 <= bx1) {
    const int x0 = std::max(0, bx0 - rw_ + 1), x1 = std::min(nx_, bx1 + 1);
    const int y0 = std::max(0, by0 - rh_ + 1), y1 = std::min(ny_, by1 + 1);
    sums(x0, x1, y0, y1, false);
  }
  // The first round asks every region that changes.
  blockedat_.clear();
  for (std::size_t r = 0; r < regions_; r += 4)
    if (const int mask = changing(r)) asks(r, mask, now);
  std::size_t count = 0;
  for (int round = 0;; ++round) {
    if (blockedat_.empty()) {
      mostrounds_ = std::max(mostrounds_, round);
      break;
    }
    count += hold(round < rounds_by_direction, held);
    // Only the sums of regions over a pixel just held can move: those of
    // the regions with a corner in the held pixels' box, widened by a
    // region. The others read as they did, and a region blocked before
    // whose sums did not move is blocked again.
    const int x0 = std::max(0, kx0_ - rw_ + 1), x1 = std::min(nx_, kx1_ + 1);
    const int y0 = std::max(0, ky0_ - rh_ + 1), y1 = std::min(ny_, ky1_ + 1);
    if (x0 < x1 && y0 < y1) sums(x0, x1, y0, y1, true);
    wasblocked_.swap(blockedat_);
    blockedat_.clear();
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; x += 4) {
        const std::size_t r = static_cast<std::size_t>(y) * nx_ + x;
        const I4 in = (lane < x1 - x) & (__builtin_convertvector(get<B4>(&moved_[r]), I4) != 0);
        if (const int mask = lanes(in) & changing(r)) asks(r, mask, now);
      }
    for (const std::uint32_t r : wasblocked_)
      if (!moved_[r] && blocks(r, found_[r], now)) blockedat_.push_back(r);
    for (int y = y0; y < y1; ++y) std::fill_n(&moved_[static_cast<std::size_t>(y) * nx_ + x0], x1 - x0, 0);
  }
  return count;
}

// A changed pixel keeps its colour after all.
inline void Regions::keep(const Change& ch, std::uint8_t* held) {
  const std::size_t i = ch.i;
  next_[i] = (next_[i] & 0xFF000000u) | shown_[i];
  nl_[i] = ch.was.lum;
  ni_[i] = ch.was.iris;
  nu_[i] = ch.was.u;
  ns_[i] = ch.was.s;
  nc_[i] = nd_[i] = 0;
  if (held) held[i] = 1;
}

// Holds back the pixels under the regions marked: those that move the way
// marked, or, once that has not been enough, every changed one. Clears the
// marks. Returns how many were held.
std::size_t Regions::hold(bool bydirection, std::uint8_t* held) {
  const int sx = nx_ + 1;
  // The marks in use: their summed-area tables, the marks cleared, and
  // the box of the regions marked (from a table's rows, and from its last
  // row, which counts the marks to each column).
  struct Active {
    const std::int32_t* cover;
    int q, d;
  } active[6];
  int actives = 0;
  int mx0 = nx_, mx1 = -1, my0 = ny_, my1 = -1;
  for (int q = 0; q < 3; ++q)
    for (int d = 0; d < 2; ++d) {
      if (!blocked_[q][d]) continue;
      blocked_[q][d] = false;
      std::vector<std::int32_t>& c = cover_[q][d];
      std::vector<std::uint8_t>& b = block_[q][d];
      for (int y = 0; y < ny_; ++y) {
        std::int32_t row = 0;
        for (int x = 0; x < nx_; ++x) {
          row += b[static_cast<std::size_t>(y) * nx_ + x];
          c[static_cast<std::size_t>(y + 1) * sx + x + 1] = c[static_cast<std::size_t>(y) * sx + x + 1] + row;
        }
        if (row) {
          my0 = std::min(my0, y);
          my1 = std::max(my1, y);
        }
      }
      const std::int32_t* last = &c[static_cast<std::size_t>(ny_) * sx];
      for (int x = 0; x < nx_; ++x)
        if (last[x + 1] != last[x]) {
          mx0 = std::min(mx0, x);
          break;
        }
      for (int x = nx_ - 1; x >= 0; --x)
        if (last[x + 1] != last[x]) {
          mx1 = std::max(mx1, x);
          break;
        }
      std::fill(b.begin(), b.end(), 0);
      active[actives++] = {c.data(), q, d};
    }
  std::size_t count = 0;
  const auto w = static_cast<std::size_t>(w_);
  int kx0 = w_, kx1 = -1, ky0 = h_, ky1 = -1;  // the box of the pixels held
  // Only the pixels under a region marked can be held: those in the box of
  // the marked regions widened by a region. The changes come in the order of
  // the pixels: those of its rows are followed, row by row.
  const int px0 = mx0, px1 = mx1 + rw_ - 1;
  const std::span<const Change> all = changes();
  const Change* const from = std::lower_bound(all.data(), all.data() + all.size(), static_cast<std::size_t>(my0) * w,
                                              [](const Change& ch, std::size_t i) { return ch.i < i; });
  const std::size_t end = static_cast<std::size_t>(std::min(h_, my1 + rh_)) * w;
  int y = my0;
  std::size_t rowstart = static_cast<std::size_t>(my0) * w;
  std::size_t y0 = static_cast<std::size_t>(std::max(0, y - rh_ + 1)) * sx;  // the rows of the regions over row y,
  std::size_t y1 = static_cast<std::size_t>(std::min(y, ny_ - 1) + 1) * sx;   // as offsets into the tables
  for (const Change* p = my1 < 0 ? all.data() + all.size() : from; p != all.data() + all.size() && p->i < end; ++p) {
    const Change& ch = *p;
    const std::size_t i = ch.i;
    if ((next_[i] & 0xFFFFFFu) == shown_[i]) continue;  // held already
    if (i >= rowstart + w) {
      do {
        rowstart += w;
        ++y;
      } while (i >= rowstart + w);
      y0 = static_cast<std::size_t>(std::max(0, y - rh_ + 1)) * sx;
      y1 = static_cast<std::size_t>(std::min(y, ny_ - 1) + 1) * sx;
    }
    const int x = static_cast<int>(i - rowstart);
    if (x < px0 || x > px1) continue;
    const int x0 = std::max(0, x - rw_ + 1), x1 = std::min(x, nx_ - 1) + 1;
    bool stop = false;
    for (int k = 0; k < actives && !stop; ++k) {
      const std::int32_t* c = active[k].cover;
      if (c[y1 + x1] - c[y0 + x1] - c[y1 + x0] + c[y0 + x0] == 0) continue;
      if (!bydirection) {
        stop = true;
        break;
      }
      const int q = active[k].q;
      const std::int32_t move = q == 0 ? nl_[i] - ch.was.lum : q == 1 ? ni_[i] - ch.was.iris : nu_[i] - ch.was.u;
      stop = active[k].d == 0 ? move > 0 : move < 0;
    }
    if (!stop) continue;
    keep(ch, held);
    kx0 = std::min(kx0, x);
    kx1 = std::max(kx1, x);
    ky1 = y;  // the rows come in order
    if (count++ == 0) ky0 = y;
  }
  if (count == 0) {
    // Nothing under the marks moves the way marked (a change of a region's
    // mean colour's saturation alone, say): every changed pixel keeps its
    // colour, which completes nothing anywhere.
    for (const Change& ch : changes()) {
      if ((next_[ch.i] & 0xFFFFFFu) == shown_[ch.i]) continue;
      keep(ch, held);
      const int hx = static_cast<int>(ch.i % w), hy = static_cast<int>(ch.i / w);
      kx0 = std::min(kx0, hx);
      kx1 = std::max(kx1, hx);
      ky0 = std::min(ky0, hy);
      ky1 = std::max(ky1, hy);
      ++count;
    }
  }
  kx0_ = kx0;
  kx1_ = kx1;
  ky0_ = ky0;
  ky1_ = ky1;
  return count;
}

void Regions::commit(std::uint32_t now) {
  const std::size_t slot = static_cast<std::size_t>(frame_ % slots_);
  std::fill_n(&ringl_[slot * stride_], stride_, std::int16_t{0});
  std::fill_n(&ringr_[slot * stride_], stride_, std::int16_t{0});
  ringt_[slot] = now;
  if (!seen_) {
    // The first picture: every reading starts from it.
    for (std::size_t r = 0; r < regions_; ++r) {
      const double n = static_cast<double>(rw_) * rh_;
      const float v = static_cast<float>(al_[r] / (n * unitl_));
      const float q = static_cast<float>(std::max(0.0, au_[r] / (n * unitu_) * 320.0));
      const bool sat = as_[r] > 0 || (as_[r] == 0 && au_[r] > 0);
      glo_[r] = ghi_[r] = v;
      gext_[r] = 0;
      gdir_[r] = 0;
      rlo_[r] = rhi_[r] = q;
      rext_[r] = 0;
      rsat_[r] = sat ? 3 : 0;
      rdir_[r] = 0;
      accl_[r] = accr_[r] = 0;
      runl_[r] = runr_[r] = frame_;
      lastl_[r] = al_[r];
      lasti_[r] = ai_[r];
      lastu_[r] = au_[r];
      lasts_[r] = as_[r];
      if (firstplace_)
        for (int k = 0; k < readings; ++k) place(budget_[r * readings + static_cast<std::size_t>(k)], now);
    }
    if (firstplace_) {
      latest_ = now;
      any_ = true;
    }
    seen_ = true;
  } else {
    // the last round asked every region that changes what is now shown
    const std::size_t at = slot * stride_;
    for (std::size_t r = 0; r < regions_; r += 4) {
      const int mask = changing(r);
      if (mask == 15)
        take<true>(r, mask, now, at);
      else if (mask)
        take<false>(r, mask, now, at);
    }
  }
  for (const Change& ch : changes()) shown_[ch.i] = next_[ch.i] & 0xFFFFFFu;
  asking_ = false;
  ++frame_;
}

}  // namespace flash
