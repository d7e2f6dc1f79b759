// The DAC's 6-bit intensities shown as 8-bit ones: v is written as
// (v << 2) | (v >> 4), so 0 stays 0, 63 becomes 255 and the steps stay even.
#pragma once
#include <array>
#include <cstdint>

namespace dac {

constexpr std::uint8_t to8(int v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); }

constexpr std::array<std::uint8_t, 64> table = [] {
  std::array<std::uint8_t, 64> t{};
  for (int v = 0; v < 64; ++v) t[v] = to8(v);
  return t;
}();

}  // namespace dac
