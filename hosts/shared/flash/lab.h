// CIELAB (D65) of a colour, and the distance between two (delta E 1976):
// how far apart two colours look, for choosing the nearest of the colours
// the guard may show instead of one it may not. The cube root comes from a
// table made when compiled (to within about 1e-6, plenty for choosing), so
// choosing costs little more than a comparison.
#pragma once
#include <cstdint>

#include "hosts/shared/flash/light.h"

namespace flash {

struct Lab {
  double l, a, b;
};

namespace detail {
constexpr int cubes = 4096;  // steps of the cube root's table over 0 to 1.0625
constexpr double cubetop = 1.0625;
struct Cubes {
  double v[cubes + 2] = {};
};
constexpr double cuberoot(double x) {  // Newton's method, from above
  if (x <= 0) return 0;
  double r = x < 1 ? 1 : x;
  for (int i = 0; i < 60; ++i) r = (2 * r + x / (r * r)) / 3;
  return r;
}
constexpr Cubes cubetable = [] {
  Cubes c;
  for (int i = 0; i <= cubes + 1; ++i) c.v[i] = cuberoot(cubetop * i / cubes);
  return c;
}();
inline double labf(double t) {
  if (t <= 216.0 / 24389.0) return (24389.0 / 27.0 * t + 16.0) / 116.0;
  const double x = t / cubetop * cubes;
  const int i = x < cubes ? static_cast<int>(x) : cubes;
  return cubetable.v[i] + (x - i) * (cubetable.v[i + 1] - cubetable.v[i]);
}
}  // namespace detail

inline Lab lab(const Lin& c) {
  // linear sRGB to XYZ, each over the D65 white's
  const double x = (0.4124564 * c.r + 0.3575761 * c.g + 0.1804375 * c.b) / 0.95047;
  const double y = 0.2126729 * c.r + 0.7151522 * c.g + 0.0721750 * c.b;
  const double z = (0.0193339 * c.r + 0.1191920 * c.g + 0.9503041 * c.b) / 1.08883;
  const double fx = detail::labf(x), fy = detail::labf(y), fz = detail::labf(z);
  return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}
inline Lab lab(std::uint32_t rgb) { return lab(lin(rgb)); }

// The square of the distance: enough to choose the nearest.
inline double distance2(const Lab& p, const Lab& q) {
  const double dl = p.l - q.l, da = p.a - q.a, db = p.b - q.b;
  return dl * dl + da * da + db * db;
}

}  // namespace flash
