// CIELAB (D65) of an 8-bit sRGB colour, and the distance between two
// (delta E 1976): how far apart two colours look, for choosing the nearest
// of the colours the guard may show instead of one it may not.
#pragma once
#include <cmath>
#include <cstdint>

#include "hosts/shared/flash/light.h"

namespace flash {

struct Lab {
  double l, a, b;
};

inline Lab lab(const Lin& c) {
  // linear sRGB to XYZ, each over the D65 white's
  const double x = (0.4124564 * c.r + 0.3575761 * c.g + 0.1804375 * c.b) / 0.95047;
  const double y = 0.2126729 * c.r + 0.7151522 * c.g + 0.0721750 * c.b;
  const double z = (0.0193339 * c.r + 0.1191920 * c.g + 0.9503041 * c.b) / 1.08883;
  const auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; };
  const double fx = f(x), fy = f(y), fz = f(z);
  return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}
inline Lab lab(std::uint32_t rgb) { return lab(lin(rgb)); }

inline double distance(const Lab& p, const Lab& q) {
  const double dl = p.l - q.l, da = p.a - q.a, db = p.b - q.b;
  return std::sqrt(dl * dl + da * da + db * db);
}

}  // namespace flash
