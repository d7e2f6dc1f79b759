// The light of a colour as the flash rule reads it: each 8-bit sRGB channel
// in linear light, the relative luminance, the red quantity and whether the
// colour is a saturated red. In double precision throughout, so that a
// change is on the same side of a threshold as an exact reading has it (a
// rise of 0.1000000033 is a transition).
#pragma once
#include <cstdint>

#include "hosts/shared/flash/rule.h"

namespace flash {

extern const double (&lintable)[256];  // an 8-bit channel's linear value, 0 to 1

inline double linear(std::uint8_t v) { return lintable[v]; }

// An 0xRRGGBB colour's channels in linear light.
struct Lin {
  double r, g, b;
};
inline Lin lin(std::uint32_t rgb) {
  return {lintable[(rgb >> 16) & 0xFF], lintable[(rgb >> 8) & 0xFF], lintable[rgb & 0xFF]};
}
// Relative luminance (sRGB primaries, D65).
inline double lum(const Lin& c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; }
// The red quantity before negative values are taken as 0.
inline double redness(const Lin& c) { return (c.r - c.g - c.b) * rule::redscale; }
// A saturated red: R / (R + G + B) >= 0.8, written without the division.
inline bool saturated(const Lin& c) {
  const double sum = c.r + c.g + c.b;
  return sum > 0 && c.r >= rule::saturation * sum;
}

// Linear light (0 to 1, clamped) to the nearest 8-bit sRGB value.
std::uint8_t encode(double l);
inline std::uint32_t encode(const Lin& c) {
  return std::uint32_t{encode(c.r)} << 16 | std::uint32_t{encode(c.g)} << 8 | encode(c.b);
}

// Relative luminance, red quantity (negatives as 0) and saturation of an
// 0xRRGGBB colour.
struct Light {
  double lum = 0, q = 0;
  bool sat = false;
};
inline Light light(std::uint32_t rgb) {
  const Lin c = lin(rgb);
  const double q = redness(c);
  return {lum(c), q > 0 ? q : 0, saturated(c)};
}

}  // namespace flash
