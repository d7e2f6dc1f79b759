// One row of the regions' readings, eight regions at a time with no branch
// within an eight (only past eights where no change counts), and the sums
// they are read from. Included twice (kernel.cpp for any
// x86-64, kernelv3.cpp for AVX2), each defining OPS as its set's name.
#include <cstring>

#include "hosts/shared/flash/kernel.h"

namespace flash::kernel {

namespace {

constexpr int lanes8 = 8;  // regions worked out at once
// Eight regions at a time (the compiler makes them two of the processor's
// vectors where it has narrower ones).
using V = std::int32_t __attribute__((vector_size(4 * lanes8)));
using UV = std::uint32_t __attribute__((vector_size(4 * lanes8)));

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
// where m (lanes of all ones or none): a, else b
inline V pick(V m, V a, V b) { return (m & a) | (~m & b); }
inline V least(V a, V b) { return pick(a < b, a, b); }
inline V most(V a, V b) { return pick(a > b, a, b); }
inline V clamp(V v) { return least(most(v, V{} - ceiling), V{} + ceiling); }
// whether every lane of m is none
inline bool none(V m) {
  std::uint64_t a[4];
  std::memcpy(a, &m, sizeof a);
  return (a[0] | a[1] | a[2] | a[3]) == 0;
}

template <class T>
void slide(std::uint32_t* __restrict col, const T* __restrict in, const T* __restrict out, std::size_t w) {
  for (std::size_t x = 0; x < w; ++x) col[x] += static_cast<std::uint32_t>(in[x]) - static_cast<std::uint32_t>(out[x]);
}

// Added up along the row eight at a time: each eight's sums within it in
// three steps of shifting and adding, then the eights before them.
void along(std::uint32_t* __restrict pre, const std::uint32_t* __restrict col, std::size_t w) {
  using U = std::uint32_t __attribute__((vector_size(4 * lanes8)));
  const U zero{};
  U carry{};
  pre[0] = 0;
  std::size_t x = 0;
  for (; x + lanes8 <= w; x += lanes8) {
    U v = load<U>(col + x);
    v += __builtin_shufflevector(v, zero, 8, 0, 1, 2, 3, 4, 5, 6);
    v += __builtin_shufflevector(v, zero, 8, 8, 0, 1, 2, 3, 4, 5);
    v += __builtin_shufflevector(v, zero, 8, 8, 8, 8, 0, 1, 2, 3);
    v += carry;
    store(pre + x + 1, v);
    carry = U{} + v[lanes8 - 1];
  }
  std::uint32_t run = carry[0];
  for (; x < w; ++x) pre[x + 1] = run += col[x];
}

// What is shown from now on, for one row of regions: each reading follows
// it, a reading at a time so that what each keeps fits the processor's
// registers; the transitions completed are marked in done. With keep false
// the readings are left as they are and done says which transitions showing
// it would complete: the regions' limit asks that of every frame first, as
// most frames complete none a reading has no room for.
template <bool keep>
void follow(const Row& w) {
  // a reading's state, written only where the row is kept
  const auto put = [](std::int32_t* p, const V& v) {
    if constexpr (keep) store(p, v);
  };
  const V step = V{} + w.step, dark = V{} + w.dark, redstep = V{} + w.redstep, area = V{} + w.area;
  const V one = V{} + 1, zero = V{};
  const std::size_t n = w.count, rw = w.width;
  // a region's sum of a lane: the row's running sum at its right edge less
  // at its left, taken modulo 2^32 (the running sums wrap; a region's sum
  // fits 31 bits), so in unsigned lanes
  const auto sum = [rw](const std::uint32_t* along, std::size_t x) {
    return (V)(load<UV>(along + x + rw) - load<UV>(along + x));
  };
  // Only the readings asked for, where nothing is kept.
  const auto wanted = [&w](unsigned bit) { return keep || (w.readings & bit) != 0; };
  if (!wanted(1)) std::memset(w.done, 0, n * sizeof *w.done);
  // Plain luminance: lo (a) and hi (b) before the first transition, the
  // extreme (a) after.
  for (std::size_t x = 0; x < n && wanted(1); x += lanes8) {
    const V v = sum(w.y, x), a = load<V>(w.la + x), b = load<V>(w.lb + x), dir = load<V>(w.ld + x);
    const V d0 = dir == 0, dp = dir == 1, dm = dir == -1, dn = dir == -2;
    const V up = (v - a >= step) & (a < dark);
    const V down0 = (b - v >= step) & (v < dark), down1 = (a - v >= step) & (v < dark);
    const V rise = (d0 | dm) & up, fall = (d0 & ~up & down0) | (dp & down1);
    const V turned = rise | fall;
    put(w.la + x, pick(dn | turned, v, pick(dp, most(a, v), least(a, v))));
    put(w.lb + x, pick(dn, v, pick(d0, most(b, v), b)));
    put(w.ld + x, pick(dn, zero, pick(turned, (rise & one) | fall, dir)));
    store(w.done + x, turned & one);
  }
  // Plain red: the red quantity of the mean colour and whether it is
  // saturated, R >= 0.8 (R + G + B); lo, hi and the extreme carry their
  // saturation (bits 1, 2, 4), a new one as far and saturated taking it.
  for (std::size_t x = 0; x < n && wanted(2); x += lanes8) {
    const V red = sum(w.r, x), gb = sum(w.gb, x);
    const V q = red - gb, p = pick(q > 0, q, zero);
    const V sat = ((red >> 2) >= gb) & (red > 0);
    const V a = load<V>(w.ra + x), b = load<V>(w.rb + x), dir = load<V>(w.rd + x), bits = load<V>(w.rs + x);
    const V losat = (bits & 1) != 0, hisat = (bits & 2) != 0, exsat = (bits & 4) != 0;
    const V d0 = dir == 0, dp = dir == 1, dm = dir == -1, dn = dir == -2;
    const V up0 = (p - a > redstep) & (sat | losat), down0 = (b - p > redstep) & (sat | hisat);
    const V down1 = (a - p > redstep) & (sat | exsat), up2 = (p - a > redstep) & (sat | exsat);
    const V rise = (d0 & up0) | (dm & up2), fall = (d0 & ~up0 & down0) | (dp & down1);
    const V turned = rise | fall;
    const V newlo = (p < a) | ((p == a) & sat), newhi = (p > b) | ((p == b) & sat);
    const V newex = pick(dp, (p > a) | ((p == a) & sat), newlo);
    const V s1 = sat & one;
    put(w.ra + x, pick(dn | turned, p, pick(d0, pick(newlo, p, a), pick(newex, p, a))));
    put(w.rb + x, pick(dn, p, pick(d0 & newhi, p, b)));
    put(w.rd + x, pick(dn, zero, pick(turned, (rise & one) | fall, dir)));
    const V keep0 = pick(newlo, s1, bits & 1) | pick(newhi, s1 << 1, bits & 2);
    put(w.rs + x, pick(dn, s1 | (s1 << 1), pick(turned, s1 << 2, pick(d0, keep0, pick(newex, s1 << 2, bits & 4)))));
    put(w.sq + x, q);
    store(w.done + x, load<V>(w.done + x) | (turned & 2));
  }
  // The accumulated readings: luminance (the darker of the two means below
  // 0.8) and IRIS's red; a change counts when a quarter of the region changed
  // it. A run's changes are kept by bucket; what of the run the window's edge
  // may already have cut is its changes in the buckets the edge may fall in,
  // where the run began in or before them.
  const auto accumulate = [&](const Accumulated& A, const std::uint32_t* value, const std::uint32_t* changed, bool lum,
                              int bit) {
    const V reach = V{} + A.reach, bound = V{} + ceiling;
    for (std::size_t x = 0; x < n; x += lanes8) {
      const V v = sum(value, x), was = load<V>(A.shown + x);
      const V d = pick((sum(changed, x) << 2) >= area, v - was, zero);  // a shift: SSE2 has no 32-bit multiply
      const V rising = d > 0, falling = d < 0, moved = rising | falling;
      // Where no change of the eight counts (most eights for IRIS's red, many
      // for luminance where little of the picture changes), the runs stay as
      // they are and none completes a transition: only the sums are kept.
      if (none(moved)) {
        put(A.shown + x, v);
        continue;
      }
      const V way = (rising & one) | falling;  // this change's sign: 1, -1 or 0
      const V sign = load<V>(A.sign + x);
      const V turn = moved & (sign != way), same = moved & (sign == way);
      const V run = load<V>(A.sum + x), first = load<V>(A.first + x);
      V gone = zero;
      if (w.edges > 0) gone += pick(first <= w.edge, load<V>(A.edge[0] + x), zero);
      if (w.edges > 1) gone += pick(first <= w.edge + 1, load<V>(A.edge[1] + x), zero);
      // sizes the way of this change; a sum at the bound is as large as it may be
      const auto size = [&](V z) { return pick(rising, z, -z); };
      const V full = (run >= bound) | (run <= -bound);
      const V after = pick(turn, d, clamp(run + d));
      V reached = pick(turn, size(d) >= reach, same & (size(after) >= reach) & (full | (size(run - gone) < reach)));
      if (lum) reached &= least(v, was) < dark;
      put(A.sum + x, after);
      put(A.ring + x, pick(turn, d, clamp(load<V>(A.ring + x) + d)));
      put(A.sign + x, pick(moved, way, sign));
      put(A.first + x, pick(turn, V{} + w.bucket, first));
      put(A.shown + x, v);
      store(w.done + x, load<V>(w.done + x) | (reached & bit));
    }
  };
  if (wanted(4)) accumulate(w.lum, w.y, w.cy, true, 4);
  if (wanted(8)) accumulate(w.red, w.i, w.ci, false, 8);
}

}  // namespace

extern const Ops OPS;
const Ops OPS = {follow<true>, follow<false>, slide<std::uint8_t>, slide<std::uint16_t>, slide<std::uint32_t>, along};

}  // namespace flash::kernel
