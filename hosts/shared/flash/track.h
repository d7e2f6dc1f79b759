// The peak-and-valley rule that counts transitions, on one quantity of one
// pixel or of one region's mean: a transition is a move of at least a step
// away from the extreme reached since the last transition (with the darker
// state below a limit, for luminance), or for red, a move of more than a
// step with a saturated red at one end. Moves the same way extend the last
// transition; before the first, a move from either extreme seen counts.
//
// V is the quantity's type: double for a pixel's light, a 64-bit integer
// for a region's sum, so that a region's reading is exact in its own units.
#pragma once
#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "hosts/shared/flash/rule.h"

namespace flash {

// Where the rule's thresholds fall in a quantity's units: a general
// transition needs a move of at least lum with the darker state below dark;
// a red one a move of more than red.
template <class V>
struct Steps {
  V lum, dark, red;
};
inline constexpr Steps<double> pixelsteps{rule::lumstep, rule::darkest, rule::redstep};

// A threshold of the rule as a fraction of small integers (0.1 is 1 / 10,
// 0.8 is 4 / 5, 20 of 320 is 1 / 16), so that it is taken on integer sums
// exactly; {0, 0} if it is none with a denominator up to 10^6.
struct Fraction {
  std::int64_t num, den;
};
constexpr Fraction fraction(double v) {
  for (std::int64_t den = 1; den <= 1000000; ++den) {
    const double x = v * static_cast<double>(den);
    const auto num = static_cast<std::int64_t>(x + 0.5);
    const double off = x - static_cast<double>(num);
    if (off < 1e-9 && off > -1e-9) return {num, den};
  }
  return {0, 0};
}
inline constexpr Fraction lumfraction = fraction(rule::lumstep), darkfraction = fraction(rule::darkest),
                          redfraction = fraction(rule::redstep / rule::redscale);
static_assert(lumfraction.den > 0 && darkfraction.den > 0 && redfraction.den > 0, "the rule's numbers as fractions");

// For a region whose sums are in units of one pixel's unit times its area
// (n = area x unit): the same thresholds on the sums, exact in integers.
// A luminance sum moves by 0.1 of a mean when it moves by n / 10 (rounded
// up, as the move must reach it); its mean is below 0.8 when the sum is below
// 8n / 10 (rounded up); a red sum's mean moves by more than 20 / 320 when the
// sum moves by more than n / 16 (rounded down).
template <class V = std::int64_t>
inline Steps<V> regionsteps(std::int64_t n) {
  auto up = [n](Fraction f) { return (n * f.num + f.den - 1) / f.den; };
  return {static_cast<V>(up(lumfraction)), static_cast<V>(up(darkfraction)), static_cast<V>(n * redfraction.num / redfraction.den)};
}

template <class V>
struct Track {
  V lo{}, hi{};           // before the first transition: the extremes seen
  V extreme{};            // after it: the extreme reached since the last transition
  std::int8_t dir = -2;   // -2 nothing seen; 0 no transition yet; +1 rising; -1 falling
  bool losat = false, hisat = false, extremesat = false;  // red: whether those states were saturated
};

// The general transition a value v would complete (+1 up, -1 down, 0 none).
template <class V>
inline int general(const Track<V>& t, V v, const Steps<V>& s) {
  switch (t.dir) {
    case 0:
      if (v - t.lo >= s.lum && t.lo < s.dark) return +1;
      if (t.hi - v >= s.lum && v < s.dark) return -1;
      return 0;
    case +1: return t.extreme - v >= s.lum && v < s.dark ? -1 : 0;
    case -1: return v - t.extreme >= s.lum && t.extreme < s.dark ? +1 : 0;
    default: return 0;
  }
}

// The red transition a red quantity q (saturated or not) would complete.
template <class V>
inline int red(const Track<V>& t, V q, bool sat, const Steps<V>& s) {
  switch (t.dir) {
    case 0:
      if (q - t.lo > s.red && (sat || t.losat)) return +1;
      if (t.hi - q > s.red && (sat || t.hisat)) return -1;
      return 0;
    case +1: return t.extreme - q > s.red && (sat || t.extremesat) ? -1 : 0;
    case -1: return q - t.extreme > s.red && (sat || t.extremesat) ? +1 : 0;
    default: return 0;
  }
}

// The value v is shown, completing the transition found for it (0 for none).
template <class V>
inline void commit(Track<V>& t, V v, bool sat, int transition) {
  if (t.dir == -2) {
    t.lo = t.hi = v;
    t.losat = t.hisat = sat;
    t.dir = 0;
    return;
  }
  if (transition) {
    t.dir = static_cast<std::int8_t>(transition);
    t.extreme = v;
    t.extremesat = sat;
    return;
  }
  switch (t.dir) {
    case 0:
      if (v < t.lo || (v == t.lo && sat)) {
        t.lo = v;
        t.losat = sat;
      }
      if (v > t.hi || (v == t.hi && sat)) {
        t.hi = v;
        t.hisat = sat;
      }
      return;
    case +1:
      if (v > t.extreme || (v == t.extreme && sat)) {
        t.extreme = v;
        t.extremesat = sat;
      }
      return;
    default:
      if (v < t.extreme || (v == t.extreme && sat)) {
        t.extreme = v;
        t.extremesat = sat;
      }
      return;
  }
}

// Where the next transition lies for a value moving either way from its
// state, as the limits a new value must stay short of: rising completes at
// or above up, falling at or below down (for red, with the saturation the
// rule asks for taken as possible). Nothing either way: up above any value,
// down below any. For a region's sums, which the guard keeps short of them.
template <class V>
struct Band {
  V up, down;
  bool rises = false, falls = false;  // whether there is a limit that way
};
template <class V>
inline Band<V> generalband(const Track<V>& t, const Steps<V>& s) {
  static_assert(std::is_integral_v<V>, "on sums: a value below dark is one at most dark - 1");
  Band<V> b{};
  switch (t.dir) {
    case 0:
      if (t.lo < s.dark) {
        b.up = static_cast<V>(t.lo + s.lum);
        b.rises = true;
      }
      b.down = std::min<V>(static_cast<V>(t.hi - s.lum), static_cast<V>(s.dark - 1));
      b.falls = true;
      break;
    case +1:
      b.down = std::min<V>(static_cast<V>(t.extreme - s.lum), static_cast<V>(s.dark - 1));
      b.falls = true;
      break;
    case -1:
      if (t.extreme < s.dark) {
        b.up = static_cast<V>(t.extreme + s.lum);
        b.rises = true;
      }
      break;
    default: break;
  }
  return b;
}
template <class V>
inline Band<V> redband(const Track<V>& t, const Steps<V>& s) {
  Band<V> b{};
  switch (t.dir) {
    case 0:
      b = {static_cast<V>(t.lo + s.red + 1), static_cast<V>(t.hi - s.red - 1), true, true};
      break;
    case +1:
      b.down = static_cast<V>(t.extreme - s.red - 1);
      b.falls = true;
      break;
    case -1:
      b.up = static_cast<V>(t.extreme + s.red + 1);
      b.rises = true;
      break;
    default: break;
  }
  return b;
}

}  // namespace flash
