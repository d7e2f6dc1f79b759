#include "hosts/shared/flash/regions.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace flash {

namespace {

// A run's sum and its buckets' are kept within +-ceiling: no one frame's
// change of a region reaches it, and a sum at it is taken as large as may
// be (content made to pile up changes of one sign, a quarter of a region at a
// time, past 32 bits is followed, not counted exactly).
constexpr std::int32_t ceiling = 1 << 30;

constexpr int lanes8 = 8;  // regions worked out at once

// A quantity's sums move by at most share / whole of the rises (or falls):
// the largest share that keeps a move of rises within room. Worked out in
// double and taken one lower, so that share x rises never passes room x
// whole however the division rounds.
std::uint16_t within(std::int64_t room, std::int64_t rises) {
  if (rises <= room) return Regions::whole;
  if (room <= 0) return 0;
  const double m = static_cast<double>(room) * Regions::whole / static_cast<double>(rises);
  return static_cast<std::uint16_t>(std::max(0.0, m - 1));
}

}  // namespace

void Regions::Accums::reset(std::size_t n) {
  sum.assign(n, 0);
  first.assign(n, 0);
  sign.assign(n, 0);
  ring.assign(static_cast<std::size_t>(nbuckets) * n, 0);
}

void Regions::Budgets::note(std::size_t r, std::uint32_t now) {
  if (n[r] < rule::budget) {
    t[n[r]++][r] = now;
    return;
  }
  for (int k = 1; k < rule::budget; ++k) t[k - 1][r] = t[k][r];
  t[rule::budget - 1][r] = now;
}

void Regions::reset(int w, int h) {
  w_ = std::max(1, w);
  h_ = std::max(1, h);
  rh_ = std::min(h_, rule::tall(h_));
  ny_ = h_ - rh_ + 1;
  sizes_.clear();
  for (int rw : {rule::narrow(w_), rule::wide(w_)}) {
    rw = std::min(rw, w_);
    if (!sizes_.empty() && sizes_.back().rw == rw) continue;  // a width that divides by three has one size
    Size s;
    s.rw = rw;
    s.nx = w_ - rw + 1;
    s.area = static_cast<std::int64_t>(rw) * rh_;
    sizes_.push_back(s);
  }
  unit_ = quantityunit(sizes_.back().area);
  count_ = 0;
  for (Size& s : sizes_) {
    s.first = count_;
    s.stride = (static_cast<std::size_t>(s.nx) + 7) & ~std::size_t{7};  // whole eights (takerow)
    count_ += s.stride * static_cast<std::size_t>(ny_);
    const std::int64_t n = s.area * unit_;
    s.steps = regionsteps<std::int32_t>(n);
    s.reachl = static_cast<std::int32_t>((n + 9) / 10);   // a sum of changes of a tenth of the mean, reached
    s.reachr = static_cast<std::int32_t>((n + 15) / 16);  // 20 of the red quantity, 320 times R - G - B: a sixteenth of the mean
  }
  const std::size_t c = count_;
  for (auto* v : {&sy_, &sq_, &si_, &la_, &lb_, &ra_, &rb_}) v->assign(c, 0);
  ld_.assign(c, -2);
  rd_.assign(c, -2);
  rs_.assign(c, 0);
  al_.reset(c);
  ar_.reset(c);
  for (Budgets& b : budget_) {
    for (auto& t : b.t) t.assign(c, 0);
    b.n.assign(c, 0);
  }
  std::size_t widest = 1;
  for (const Size& s : sizes_) widest = std::max(widest, s.stride);
  done_.assign(widest, 0);
  const std::size_t n = static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_);
  for (auto* v : {&py_, &pr_, &pi_, &rise_y_, &rise_i_}) v->assign(n, 0);
  for (auto* v : {&pgb_, &rise_q_}) v->assign(n, 0);
  for (auto* v : {&cy_, &ci_, &cq_}) v->assign(n, 0);
  dirty_.assign(static_cast<std::size_t>(h_), 0);
  for (int l = 0; l < lanes; ++l) {
    cols_[l].assign(static_cast<std::size_t>(w_), 0);
    pre_[l].assign(static_cast<std::size_t>(w_) + 1 + lanes8, 0);
  }
  asked_.assign(c, Mu{});
  active_.assign(c, 0);
  rowfull_.assign(sizes_.size() * static_cast<std::size_t>(ny_), 0);
  std::size_t most = static_cast<std::size_t>(w_);
  for (const Size& s : sizes_) most = std::max(most, static_cast<std::size_t>(s.nx + 2 * s.rw));
  pad_.assign(most, whole);
  across_.assign((static_cast<std::size_t>(ny_) + 2 * static_cast<std::size_t>(rh_)) * static_cast<std::size_t>(w_), whole);
  down_.assign(n, whole);
  map_.assign(n, whole);
  fwd_.assign(across_.size(), whole);
  back_.assign(across_.size(), whole);
  seen_ = any_ = false;
  latest_ = fulluntil_ = 0;
  overruns_ = 0;
  clock_ = 0;
  lastnow_ = 0;
  cur_ = out_ = unsure0_ = unsure1_ = 0;
}

void Regions::change(std::size_t i, std::size_t count, const Quantities& was, const Quantities& now) {
  const std::int64_t qnow = std::int64_t{now.r} - now.gb, qwas = std::int64_t{was.r} - was.gb;
  const auto at = static_cast<std::ptrdiff_t>(i);
  const auto fill = [&](auto& v, auto value) { std::fill_n(v.begin() + at, count, static_cast<typename std::decay_t<decltype(v)>::value_type>(value)); };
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
  const std::size_t w = static_cast<std::size_t>(w_);
  for (std::size_t y = i / w; y <= (i + count - 1) / w; ++y) dirty_[y] = 1;
}

// ---- The sums -------------------------------------------------------------------

// The sums of the regions whose top row is y, a lane a row: the columns'
// sums over the region's rows slid down to y, then added up along the row,
// so that a region's sum is one difference. Sums wrap modulo 2^32, which
// leaves every difference exact.
void Regions::rowsums(int y, bool rises, bool along) {
  const std::size_t w = static_cast<std::size_t>(w_);
  const auto slide = [&](std::uint32_t* __restrict col, const auto* __restrict plane) {
    if (y == 0) {
      std::fill(col, col + w, 0u);
      for (int r = 0; r < rh_; ++r) {
        const auto* __restrict p = plane + static_cast<std::size_t>(r) * w;
        for (std::size_t x = 0; x < w; ++x) col[x] += p[x];
      }
      return;
    }
    const auto* __restrict in = plane + static_cast<std::size_t>(y + rh_ - 1) * w;
    const auto* __restrict out = plane + static_cast<std::size_t>(y - 1) * w;
    for (std::size_t x = 0; x < w; ++x) col[x] += static_cast<std::uint32_t>(in[x]) - static_cast<std::uint32_t>(out[x]);
  };
  slide(cols_[ly].data(), py_.data());
  slide(cols_[lr].data(), pr_.data());
  slide(cols_[lgb].data(), pgb_.data());
  slide(cols_[li].data(), pi_.data());
  slide(cols_[lcy].data(), cy_.data());
  slide(cols_[lci].data(), ci_.data());
  if (rises) {
    slide(cols_[lpy].data(), rise_y_.data());
    slide(cols_[lpq].data(), rise_q_.data());
    slide(cols_[lpi].data(), rise_i_.data());
  }
  if (!along) return;
  const int n = rises ? lanes : lpy;
  std::uint32_t run[lanes] = {};
  for (int l = 0; l < n; ++l) pre_[l][0] = 0;
  for (std::size_t x = 0; x < w; ++x)
    for (int l = 0; l < n; ++l) pre_[l][x + 1] = run[l] += cols_[l][x];
}

// ---- The accumulated readings' window ---------------------------------------------

// The buckets that leave the window by now are taken out of the runs' sums,
// and the bucket now starts empty. The window is the second before now; its
// edge is taken as uncertain by a millisecond either way.
void Regions::buckets() {
  const std::uint64_t t = clock_;
  const std::uint64_t edge = t > rule::second ? t - rule::second : 0;
  const std::uint64_t cur = t / bucket;
  const std::size_t c = count_;
  if (cur > cur_ + nbuckets - 2) {
    // Longer than the window since the last frame: every change has left it.
    for (Accums* a : {&al_, &ar_}) {
      std::fill(a->sum.begin(), a->sum.end(), 0);
      std::fill(a->ring.begin(), a->ring.end(), 0);
    }
    out_ = cur;
  } else {
    // A bucket is wholly out once its last microsecond is at or before the edge.
    while (out_ < cur && (out_ + 1) * bucket + slack <= edge) {
      const auto b = static_cast<std::int32_t>(out_);
      for (Accums* a : {&al_, &ar_}) {
        std::int32_t* __restrict sum = a->sum.data();
        const std::int32_t* __restrict first = a->first.data();
        const std::int32_t* __restrict sign = a->sign.data();
        const std::int32_t* __restrict ring = a->ring.data() + (out_ % nbuckets) * c;
        for (std::size_t r = 0; r < c; ++r)  // a run's changes begin at its own bucket
          sum[r] -= (sign[r] != 0) & (first[r] <= b) & (sum[r] < ceiling) & (sum[r] > -ceiling) ? ring[r] : 0;
      }
      ++out_;
    }
    for (std::uint64_t k = cur_ + 1; k <= cur; ++k)
      for (Accums* a : {&al_, &ar_})
        std::fill_n(a->ring.begin() + static_cast<std::ptrdiff_t>((k % nbuckets) * c), c, 0);
  }
  cur_ = cur;
  // The buckets the edge may fall in: from the first not wholly out to the
  // last that starts before the edge could be (at most two).
  unsure0_ = out_;
  unsure1_ = std::min(out_ + 2, std::max(out_, std::min(cur + 1, (edge + slack) / bucket + 1)));
}

// The part of a run's sum that may already have left the window: its
// changes in the buckets the window's edge may fall in, where it began in or
// before them.
std::int64_t Regions::unsure(const Accums& a, std::size_t r) const {
  if (a.sum[r] >= ceiling || a.sum[r] <= -ceiling) return a.sum[r];  // as large as may be: all of it may have gone
  std::int64_t s = 0;
  for (std::uint64_t k = unsure0_; k < unsure1_; ++k)
    if (a.first[r] <= static_cast<std::int32_t>(k)) s += a.ring[(k % nbuckets) * count_ + r];
  return s;
}

// Whether one frame's change d of an accumulated reading may complete a
// transition: the sum reaches the step now and may not have the frame before.
bool Regions::completes(const Accums& a, std::size_t r, std::int64_t d, std::int64_t reach, bool dark) const {
  if (d == 0 || !dark) return false;
  const int sign = d > 0 ? 1 : -1;
  if (a.sign[r] != sign) return sign * d >= reach;
  return sign * (a.sum[r] + d) >= reach && sign * (a.sum[r] - unsure(a, r)) < reach;
}

// ---- Taking --------------------------------------------------------------------

namespace {

// Eight regions at a time (the compiler makes them two of the processor's
// vectors where it has narrower ones).
using V = std::int32_t __attribute__((vector_size(4 * lanes8)));
using B = std::int8_t __attribute__((vector_size(lanes8)));
using C = std::uint8_t __attribute__((vector_size(lanes8)));
using U = std::uint32_t __attribute__((vector_size(4 * lanes8)));

// The same lanes seen as another type of the same size.
template <class T, class F>
inline T as(const F& f) {
  static_assert(sizeof(T) == sizeof(F));
  T t;
  std::memcpy(&t, &f, sizeof t);
  return t;
}

template <class T, class P>
inline T load(const P* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T, class P>
inline void store(P* p, const T& v) {
  std::memcpy(p, &v, sizeof v);
}
inline V widen(B b) { return __builtin_convertvector(b, V); }
inline V widen(C c) { return __builtin_convertvector(c, V); }
inline B narrow(V v) { return __builtin_convertvector(v, B); }
inline C narrowu(V v) { return __builtin_convertvector(v, C); }
// where m (lanes of all ones or none): a, else b
inline V pick(V m, V a, V b) { return (m & a) | (~m & b); }
inline V least(V a, V b) { return pick(a < b, a, b); }
inline V most(V a, V b) { return pick(a > b, a, b); }
inline V clamp(V v) { return least(most(v, V{} - ceiling), V{} + ceiling); }

}  // namespace

// What is shown from now on, for the regions of one size whose top row is
// y: each reading follows it, eight regions at a time with no branch (a row
// is padded to a whole number of eights), a reading at a time so that what
// each keeps fits the processor's registers, and the transitions completed
// are noted after.
void Regions::takerow(const Size& s, int y, std::uint32_t now) {
  const std::size_t stride = s.stride, base = s.first + static_cast<std::size_t>(y) * stride;
  const V step = V{} + s.steps.lum, dark = V{} + s.steps.dark, redstep = V{} + s.steps.red;
  const V one = V{} + 1, zero = V{};
  const V area = V{} + static_cast<std::int32_t>(s.area);
  // a region's sum of a lane: the row's running sum at its right edge less at its left
  const std::size_t rw = static_cast<std::size_t>(s.rw);
  const auto sum = [rw](const std::vector<std::uint32_t>& pre, std::size_t x) {
    return load<V>(pre.data() + x + rw) - load<V>(pre.data() + x);
  };
  const std::vector<std::uint32_t>&vy = pre_[ly], &vr = pre_[lr], &vgb = pre_[lgb];
  std::int32_t* const done = done_.data();
  // Plain luminance: lo (a) and hi (b) before the first transition, the
  // extreme (a) after.
  for (std::size_t x = 0; x < stride; x += lanes8) {
    const std::size_t r = base + x;
    const V v = sum(vy, x), a = load<V>(&la_[r]), b = load<V>(&lb_[r]), dir = load<V>(&ld_[r]);
    const V d0 = dir == 0, dp = dir == 1, dm = dir == -1, dn = dir == -2;
    const V up = (v - a >= step) & (a < dark);
    const V down0 = (b - v >= step) & (v < dark), down1 = (a - v >= step) & (v < dark);
    const V rise = (d0 | dm) & up, fall = (d0 & ~up & down0) | (dp & down1);
    const V turned = rise | fall;
    store(&la_[r], pick(dn | turned, v, pick(dp, most(a, v), least(a, v))));
    store(&lb_[r], pick(dn, v, pick(d0, most(b, v), b)));
    store(&ld_[r], pick(dn, zero, pick(turned, (rise & one) | fall, dir)));
    store(done + x, turned & one);
  }
  // Plain red: the red quantity of the mean colour and whether it is
  // saturated, R >= 0.8 (R + G + B); lo, hi and the extreme carry their
  // saturation (bits 1, 2, 4), a new one as far and saturated taking it.
  for (std::size_t x = 0; x < stride; x += lanes8) {
    const std::size_t r = base + x;
    const V red = sum(vr, x), gb = sum(vgb, x);
    const V q = red - gb, p = pick(q > 0, q, zero);
    const V sat = ((red >> 2) >= gb) & (red > 0);
    const V a = load<V>(&ra_[r]), b = load<V>(&rb_[r]), dir = load<V>(&rd_[r]), bits = load<V>(&rs_[r]);
    const V losat = (bits & 1) != 0, hisat = (bits & 2) != 0, exsat = (bits & 4) != 0;
    const V d0 = dir == 0, dp = dir == 1, dm = dir == -1, dn = dir == -2;
    const V up0 = (p - a > redstep) & (sat | losat), down0 = (b - p > redstep) & (sat | hisat);
    const V down1 = (a - p > redstep) & (sat | exsat), up2 = (p - a > redstep) & (sat | exsat);
    const V rise = (d0 & up0) | (dm & up2), fall = (d0 & ~up0 & down0) | (dp & down1);
    const V turned = rise | fall;
    const V newlo = (p < a) | ((p == a) & sat), newhi = (p > b) | ((p == b) & sat);
    const V newex = pick(dp, (p > a) | ((p == a) & sat), newlo);
    const V s1 = sat & one;
    store(&ra_[r], pick(dn | turned, p, pick(d0, pick(newlo, p, a), pick(newex, p, a))));
    store(&rb_[r], pick(dn, p, pick(d0 & newhi, p, b)));
    store(&rd_[r], pick(dn, zero, pick(turned, (rise & one) | fall, dir)));
    const V keep0 = pick(newlo, s1, bits & 1) | pick(newhi, s1 << 1, bits & 2);
    store(&rs_[r], pick(dn, s1 * 3, pick(turned, s1 << 2, pick(d0, keep0, pick(newex, s1 << 2, bits & 4)))));
    store(&sq_[r], q);
    store(done + x, load<V>(done + x) | (turned & 2));
  }
  // The accumulated readings: luminance (the darker of the two means below
  // 0.8) and IRIS's red; a change counts when a quarter of the region changed
  // it. A run's changes are kept by bucket; what of the run the window's edge
  // may already have cut is its changes in the buckets the edge may fall in,
  // where the run began in or before them.
  const std::size_t c = count_;
  const auto k0 = static_cast<std::int32_t>(unsure0_), kc = static_cast<std::int32_t>(cur_);
  const int unsure = static_cast<int>(unsure1_ - unsure0_);
  const auto accumulate = [&](Accums& A, std::vector<std::int32_t>& shown, Lane value, Lane changed, std::int32_t reach,
                              bool lum, int bit) {
    std::int32_t* const ring = A.ring.data() + (cur_ % nbuckets) * c;
    const std::int32_t* const u0 = A.ring.data() + (unsure0_ % nbuckets) * c;
    const std::int32_t* const u1 = A.ring.data() + ((unsure0_ + 1) % nbuckets) * c;
    const std::vector<std::uint32_t>&vv = pre_[value], &vc = pre_[changed];
    const V reachv = V{} + reach, bound = V{} + ceiling;
    for (std::size_t x = 0; x < stride; x += lanes8) {
      const std::size_t r = base + x;
      const V v = sum(vv, x), was = load<V>(&shown[r]);
      const V d = pick(sum(vc, x) * 4 >= area, v - was, zero);
      const V rising = d > 0, falling = d < 0, moved = rising | falling;
      const V way = (rising & one) | falling;  // this change's sign: 1, -1 or 0
      const V sign = load<V>(&A.sign[r]);
      const V turn = moved & (sign != way), same = moved & (sign == way);
      const V run = load<V>(&A.sum[r]), first = load<V>(&A.first[r]);
      V gone = zero;
      if (unsure > 0) gone += pick(first <= k0, load<V>(u0 + r), zero);
      if (unsure > 1) gone += pick(first <= k0 + 1, load<V>(u1 + r), zero);
      // sizes the way of this change; a sum at the bound is as large as it may be
      const auto size = [&](V w) { return pick(rising, w, -w); };
      const V full = (run >= bound) | (run <= -bound);
      const V after = pick(turn, d, clamp(run + d));
      V reached = pick(turn, size(d) >= reachv, same & (size(after) >= reachv) & (full | (size(run - gone) < reachv)));
      if (lum) reached &= least(v, was) < dark;
      store(&A.sum[r], after);
      store(ring + r, pick(turn, d, clamp(load<V>(ring + r) + d)));
      store(&A.sign[r], pick(moved, way, sign));
      store(&A.first[r], pick(turn, V{} + kc, first));
      store(&shown[r], v);
      store(done + x, load<V>(done + x) | (reached & bit));
    }
  };
  accumulate(al_, sy_, ly, lcy, s.reachl, true, 4);
  accumulate(ar_, si_, li, lci, s.reachr, false, 8);
  for (std::size_t x = 0; x < static_cast<std::size_t>(s.nx); ++x)
    if (done[x]) noted(base + x, static_cast<unsigned>(done[x]), now);
}

// The size and row of positions of region r, as an index of rowfull_.
std::size_t Regions::rowof(std::size_t r) const {
  std::size_t k = 0;
  while (k + 1 < sizes_.size() && r >= sizes_[k + 1].first) ++k;
  return k * static_cast<std::size_t>(ny_) + (r - sizes_[k].first) / sizes_[k].stride;
}

// The transitions a region completed at now, as a bit a reading.
void Regions::noted(std::size_t r, unsigned done, std::uint32_t now) {
  for (int k = 0; k < readings; ++k) {
    if (!(done >> k & 1u)) continue;
    Budgets& b = budget_[k];
    if (!b.room(r, now)) ++overruns_;
    b.note(r, now);
    latest_ = now;
    any_ = true;
    if (b.n[r] == rule::budget) {
      const std::uint32_t until = b.t[0][r] + rule::second - slack;
      if (static_cast<std::int32_t>(until - fulluntil_) > 0 || !cooling(now)) fulluntil_ = until;
      std::uint32_t& row = rowfull_[rowof(r)];
      if (static_cast<std::int32_t>(until - row) > 0 || static_cast<std::int32_t>(row - now) <= 0) row = until;
    }
  }
}

void Regions::commit(std::uint32_t now) {
  if (!seen_) {
    clock_ = 0;
  } else {
    clock_ += now - lastnow_;
  }
  lastnow_ = now;
  buckets();
  for (int y = 0; y < ny_; ++y) {
    rowsums(y, false);
    for (const Size& s : sizes_) {
      const std::size_t rw = static_cast<std::size_t>(s.rw);
      if (seen_) {
        takerow(s, y, now);
        continue;
      }
      // The first picture: every reading starts from it.
      const std::size_t base = s.first + static_cast<std::size_t>(y) * s.stride;
      for (int x = 0; x < s.nx; ++x) {
        const std::size_t r = base + static_cast<std::size_t>(x);
        const auto at = [&](Lane l) { return pre_[l][static_cast<std::size_t>(x) + rw] - pre_[l][static_cast<std::size_t>(x)]; };
        const auto v = static_cast<std::int32_t>(at(ly));
        const std::int32_t q = static_cast<std::int32_t>(at(lr)) - static_cast<std::int32_t>(at(lgb));
        const bool sat = (at(lr) >> 2) >= at(lgb) && at(lr) > 0;
        la_[r] = lb_[r] = sy_[r] = v;
        ra_[r] = rb_[r] = std::max(q, 0);
        sq_[r] = q;
        si_[r] = static_cast<std::int32_t>(at(li));
        ld_[r] = rd_[r] = 0;
        rs_[r] = sat ? 3 : 0;
        if (firstplace_)
          for (Budgets& b : budget_) b.note(r, now);
      }
    }
  }
  if (!seen_ && firstplace_) {
    latest_ = now;
    any_ = true;
  }
  seen_ = true;
  // The changes named are shown: what they rise and whether they changed are
  // this frame's alone; their values stay, as what those pixels show.
  const std::size_t w = static_cast<std::size_t>(w_);
  for (int y = 0; y < h_; ++y) {
    if (!dirty_[static_cast<std::size_t>(y)]) continue;
    dirty_[static_cast<std::size_t>(y)] = 0;
    const auto a = static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * w);
    for (auto* v : {&cy_, &ci_, &cq_}) std::fill_n(v->begin() + a, w, 0);
    for (auto* v : {&rise_y_, &rise_i_}) std::fill_n(v->begin() + a, w, 0);
    std::fill_n(rise_q_.begin() + a, w, 0);
  }
}

// ---- Asking ----------------------------------------------------------------------

// What region r's readings with no room allow of its pixels' changes: for
// each quantity and way, the largest share (of whole) of the rises or falls
// that keeps every such reading short of its next transition, from the sums
// of the rises and falls under it were every pixel to go all the way. And
// whether going all the way would complete a transition of one of them.
bool Regions::ask(std::size_t r, const Size& s, const std::uint32_t* v, std::uint32_t now, Mu& mu) const {
  mu = Mu{};
  bool full[readings];
  bool any = false;
  for (int k = 0; k < readings; ++k) any |= full[k] = !budget_[k].room(r, now);
  if (!any) return false;
  const auto y = static_cast<std::int32_t>(v[ly]);
  const std::int32_t q = static_cast<std::int32_t>(v[lr]) - static_cast<std::int32_t>(v[lgb]);
  const auto i = static_cast<std::int32_t>(v[li]);
  const std::int64_t ry = v[lpy], rq = v[lpq], ri = v[lpi];
  const std::int64_t fy = ry - (std::int64_t{y} - sy_[r]);
  const std::int64_t fq = rq - (std::int64_t{q} - sq_[r]);
  const std::int64_t fi = ri - (std::int64_t{i} - si_[r]);
  const auto keep = [&mu](int k, std::int64_t room, std::int64_t moves) { mu.m[k] = std::min(mu.m[k], within(room, moves)); };
  bool triggered = false;
  if (full[plainlum]) {
    Track<std::int32_t> t;
    t.dir = ld_[r];
    t.lo = t.extreme = la_[r];
    t.hi = lb_[r];
    const Band<std::int32_t> b = generalband(t, s.steps);
    if (b.rises) keep(0, std::int64_t{b.up} - 1 - sy_[r], ry);
    if (b.falls) keep(1, sy_[r] - std::int64_t{b.down} - 1, fy);
    triggered |= general(t, y, s.steps) != 0;
  }
  if (full[plainred]) {
    // on the red quantity of the mean colour, max(0, R - (G + B))
    Track<std::int32_t> t;
    t.dir = rd_[r];
    t.lo = t.extreme = ra_[r];
    t.hi = rb_[r];
    t.losat = rs_[r] & 1u;
    t.hisat = rs_[r] & 2u;
    t.extremesat = rs_[r] & 4u;
    const Band<std::int32_t> b = redband(t, s.steps);
    if (b.rises) keep(2, std::int64_t{b.up} - 1 - sq_[r], rq);
    if (b.falls && b.down >= 0) keep(3, sq_[r] - std::int64_t{b.down} - 1, fq);
    const bool sat = (v[lr] >> 2) >= v[lgb] && v[lr] > 0;
    triggered |= red(t, std::max(q, 0), sat, s.steps) != 0;
  }
  // An accumulated reading: rising, a run of rises reaches the step from
  // below, or a turn starts at it; falling the same way down.
  const auto accumulated = [&](const Accums& a, int k, std::int64_t rises, std::int64_t falls, std::int64_t reach,
                               std::int64_t darkup, std::int64_t darkdown) {
    std::int64_t up = reach - 1, down = reach - 1;
    if (a.sign[r] > 0) up = a.sum[r] - unsure(a, r) >= reach ? rises : reach - 1 - a.sum[r];
    if (a.sign[r] < 0) down = -(a.sum[r] - unsure(a, r)) >= reach ? falls : reach - 1 + a.sum[r];
    keep(k, std::max(up, darkup), rises);
    keep(k + 1, std::max(down, darkdown), falls);
  };
  if (full[irislum] && 4 * std::int64_t{v[lcy]} >= s.area) {
    // luminance's transitions need the darker mean below 0.8: rising, the
    // mean before; falling, the one after
    const std::int64_t dark = s.steps.dark;
    accumulated(al_, 0, ry, fy, s.reachl, sy_[r] >= dark ? ry : -1, sy_[r] - dark);
    triggered |= completes(al_, r, std::int64_t{y} - sy_[r], s.reachl, std::min<std::int64_t>(y, sy_[r]) < dark);
  }
  if (full[irisred] && 4 * std::int64_t{v[lci]} >= s.area) {
    accumulated(ar_, 4, ri, fi, s.reachr, -1, -1);
    triggered |= completes(ar_, r, std::int64_t{i} - si_[r], s.reachr, true);
  }
  return triggered;
}

bool Regions::limit(std::uint32_t now, std::uint16_t* share) {
  const std::size_t n = static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_);
  std::fill(share, share + 3 * n, whole);
  if (!cooling(now)) return false;
  // the window as it will be for this frame's commit
  clock_ += now - lastnow_;
  lastnow_ = now;
  buckets();
  bool triggered = false;
  std::fill(active_.begin(), active_.end(), 0);
  for (int y = 0; y < ny_; ++y) {
    // only rows of positions with a region that has no room are asked (the
    // columns' sums still slide down every row)
    bool some = false;
    for (std::size_t k = 0; k < sizes_.size(); ++k)
      some |= static_cast<std::int32_t>(rowfull_[k * static_cast<std::size_t>(ny_) + static_cast<std::size_t>(y)] - now) > 0;
    rowsums(y, true, some);
    if (!some) continue;
    for (const Size& s : sizes_) {
      const std::size_t rw = static_cast<std::size_t>(s.rw), base = s.first + static_cast<std::size_t>(y) * s.stride;
      for (int x = 0; x < s.nx; ++x) {
        const std::size_t r = base + static_cast<std::size_t>(x);
        bool full = false;
        for (int k = 0; k < readings; ++k) full |= !budget_[k].room(r, now);
        if (!full) continue;
        std::uint32_t v[lanes];
        for (int l = 0; l < lanes; ++l) v[l] = pre_[l][static_cast<std::size_t>(x) + rw] - pre_[l][static_cast<std::size_t>(x)];
        const bool t = ask(r, s, v, now, asked_[r]);
        active_[r] = !asked_[r].all();
        triggered |= t;
      }
    }
  }
  if (!triggered) return false;
  // Going all the way would complete a transition some reading has no room
  // for: every region with such a reading holds the pixels under it to what
  // it allows. (Holding only those that would complete one, and those the
  // shares they give reach, and so on, shows the same to within a tenth of
  // a percent of the pixels, at more rounds of the same work.)
  spread(share);
  return std::any_of(share, share + 3 * n, [](std::uint16_t v) { return v != whole; });
}

// The least of every window of k items of a sequence, each item len values
// wide (a value, or a row): out[j] is the least of items j to j + k - 1 of
// in (n items, n >= k), for j from 0 to n - k. By blocks of k: the least
// from each block's start up to an item and from an item to the block's
// end, so that every window is one of each (van Herk, Gil and Werman).
void Regions::windowmin(const std::uint16_t* in, std::size_t n, std::size_t len, std::size_t k, std::uint16_t* out) {
  std::uint16_t* const fwd = fwd_.data();
  std::uint16_t* const back = back_.data();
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
    if (j % k == k - 1 || j == n - 1) {
      std::copy(a, a + len, b);
    } else {
      const std::uint16_t* nx = b + len;
      for (std::size_t e = 0; e < len; ++e) b[e] = std::min(nx[e], a[e]);
    }
  }
  for (std::size_t j = 0; j + k <= n; ++j) {
    const std::uint16_t* b = back + j * len;
    const std::uint16_t* f = fwd + (j + k - 1) * len;
    std::uint16_t* o = out + j * len;
    for (std::size_t e = 0; e < len; ++e) o[e] = std::min(b[e], f[e]);
  }
}

// Each pixel's shares: for each quantity, the least the held regions it
// lies in allow a change its way, of every size. The region at (x, y) covers
// the pixels from x to x + rw - 1 and from y to y + rh - 1, so a pixel's least
// is a window of rw positions along its row of positions, then of rh rows
// down its column; positions off the edges count as whole.
void Regions::spread(std::uint16_t* share) {
  const std::size_t w = static_cast<std::size_t>(w_), n = w * static_cast<std::size_t>(h_);
  const std::size_t rh = static_cast<std::size_t>(rh_), ny = static_cast<std::size_t>(ny_);
  std::fill(share, share + 3 * n, whole);
  for (int k = 0; k < 6; ++k) {  // luminance up and down, R - (G + B) up and down, IRIS's red up and down
    bool any = false;
    for (std::size_t r = 0; r < count_ && !any; ++r) any = active_[r] && asked_[r].m[k] != whole;
    if (!any) continue;
    std::fill(map_.begin(), map_.end(), whole);
    for (const Size& s : sizes_) {
      const std::size_t rw = static_cast<std::size_t>(s.rw), nx = static_cast<std::size_t>(s.nx);
      std::fill(across_.begin(), across_.end(), whole);
      for (std::size_t y = 0; y < ny; ++y) {
        std::fill(pad_.begin(), pad_.begin() + static_cast<std::ptrdiff_t>(nx + 2 * (rw - 1)), whole);
        bool some = false;
        for (std::size_t x = 0; x < nx; ++x) {
          const std::size_t r = s.first + y * s.stride + x;
          if (active_[r]) {
            const std::uint16_t m = asked_[r].m[k];
            pad_[x + rw - 1] = m;
            some |= m != whole;
          }
        }
        if (some) windowmin(pad_.data(), nx + 2 * (rw - 1), 1, rw, across_.data() + (y + rh - 1) * w);
      }
      windowmin(across_.data(), ny + 2 * (rh - 1), w, rh, down_.data());
      for (std::size_t i = 0; i < n; ++i) map_[i] = std::min(map_[i], down_[i]);
    }
    // the pixels that change the quantity that way take the map's share
    const std::uint8_t* changed = k < 2 ? cy_.data() : k < 4 ? cq_.data() : ci_.data();
    const auto rises = [&](std::size_t i) {
      return k < 2 ? rise_y_[i] > 0 : k < 4 ? rise_q_[i] > 0 : rise_i_[i] > 0;
    };
    std::uint16_t* out = share + static_cast<std::size_t>(k / 2) * n;
    for (std::size_t i = 0; i < n; ++i)
      if (changed[i] && rises(i) == (k % 2 == 0)) out[i] = std::min(out[i], map_[i]);
  }
}

}  // namespace flash
