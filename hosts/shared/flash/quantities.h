// What a pixel adds to the sums of the regions it lies in, in fixed point:
// its relative luminance, its linear red and the sum of its linear green and
// blue (whose sums give a region's mean colour), and IRIS's red quantity
// (R - G - B where the pixel is a saturated red, else 0). The unit is as fine
// as a region's sums allow in 32 bits (65535 for a third of the screen grid),
// so a region's reading is exact in those units and the same on every
// machine.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "hosts/shared/flash/light.h"

namespace flash {

struct Quantities {
  std::uint32_t y = 0, r = 0, gb = 0, i = 0;
};

// The unit for regions of at most area pixels: green and blue together reach
// twice it, and a white's luminance rounds a hair above it.
inline std::uint32_t quantityunit(std::int64_t area) {
  const double most = 2147483647.0 / (2.02 * static_cast<double>(std::max<std::int64_t>(area, 1)));
  return static_cast<std::uint32_t>(std::clamp(std::floor(most), 1.0, 65535.0));
}

inline Quantities quantities(std::uint32_t rgb, std::uint32_t unit) {
  const Lin c = lin(rgb);
  const double u = unit;
  const auto fixed = [u](double v) { return static_cast<std::uint32_t>(std::lround(std::max(0.0, v) * u)); };
  return {fixed(lum(c)), fixed(c.r), fixed(c.g) + fixed(c.b), saturated(c) ? fixed(c.r - c.g - c.b) : 0u};
}

}  // namespace flash
