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

// A palette of 256 entries of 6-bit r, g, b, as 0x00RRGGBB colours.
inline void palette(const std::uint8_t (*pal)[3], std::uint32_t* out) {
  for (int i = 0; i < 256; ++i)
    out[i] = std::uint32_t{table[pal[i][0]]} << 16 | std::uint32_t{table[pal[i][1]]} << 8 | table[pal[i][2]];
}

}  // namespace dac
