/*
 * Works out a terminal's colour depth from its settings and matches RGB colours to its palette.
 * xterm() defines the 256 entries, labs() converts them once to OKLab, and nearest() scans a range
 * of them for the least squared distance. The cached table is built from xterm(), so palette and
 * matching stay in step.
 */
#include "hosts/terminal/colors.h"

#include <array>
#include <cmath>
#include <cstring>

namespace term {

Depth depthof(const char* colorterm, const char* termname) {
  // An exact colorterm wins over the name, where "256" may stand anywhere, as in xterm-256color.
  // Either pointer may be null.
  if (colorterm && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
    return Depth::c24;
  if (termname && std::strstr(termname, "256")) return Depth::c256;
  return Depth::c16;
}

// On failure d keeps its value, so a caller's default survives.
bool parsedepth(const char* s, Depth& d) {
  if (!s) return false;
  if (std::strcmp(s, "16") == 0) d = Depth::c16;
  else if (std::strcmp(s, "256") == 0) d = Depth::c256;
  else if (std::strcmp(s, "24bit") == 0 || std::strcmp(s, "truecolor") == 0) d = Depth::c24;
  else return false;
  return true;
}

const char* depthname(Depth d) { return d == Depth::c24 ? "24bit" : d == Depth::c256 ? "256" : "16"; }

namespace {

// The PC's 16 colours in the terminal's order (black, red, green, yellow,
// blue, magenta, cyan, white, then the bright ones).
constexpr std::uint32_t sixteen[16] = {0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
                                       0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF};
constexpr int level[6] = {0, 95, 135, 175, 215, 255};

struct Lab {
  float l, a, b;
};

Lab oklab(std::uint32_t rgb) {
  // Undoes the sRGB curve for the low byte only, which is why callers shift without masking.
  auto lin = [](std::uint32_t v) {
    const double c = double(v & 0xFF) / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  const double r = lin(rgb >> 16), g = lin(rgb >> 8), b = lin(rgb);
  const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return {static_cast<float>(0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s),
          static_cast<float>(1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s),
          static_cast<float>(0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s)};
}

// The palette's colours in OKLab, worked out at the first look-up.
const std::array<Lab, 256>& labs() {
  static const std::array<Lab, 256> t = [] {
    std::array<Lab, 256> v{};
    for (int i = 0; i < 256; ++i) v[static_cast<std::size_t>(i)] = oklab(xterm(i));
    return v;
  }();
  return t;
}

int nearest(std::uint32_t rgb, int from, int to) {
  const Lab c = oklab(rgb);
  const auto& t = labs();
  int best = from;
  float d = 1e30f;
  // to is exclusive, and the strict comparison below keeps the lowest index on a tie.
  for (int i = from; i < to; ++i) {
    const Lab& p = t[static_cast<std::size_t>(i)];
    const float dl = p.l - c.l, da = p.a - c.a, db = p.b - c.b;
    const float e = dl * dl + da * da + db * db;
    if (e < d) {
      d = e;
      best = i;
    }
  }
  return best;
}

}  // namespace

std::uint32_t xterm(int i) {
  if (i < 0 || i > 255) return 0;
  if (i < 16) return sixteen[i];
  if (i < 232) {
    // The 6 x 6 x 6 cube, red slowest: 196 gives k = 180, levels 5, 0, 0, so 0xFF0000.
    const int k = i - 16;
    return std::uint32_t(level[k / 36]) << 16 | std::uint32_t(level[k / 6 % 6]) << 8 | std::uint32_t(level[k % 6]);
  }
  // The grey ramp runs from 8 at 232 to 238 at 255, without pure black or white.
  const auto v = static_cast<std::uint32_t>(8 + 10 * (i - 232));
  return v << 16 | v << 8 | v;
}

// Starts past the first sixteen, which many terminals let the user recolour; black therefore gives
// 16, not 0.
int nearest256(std::uint32_t rgb) { return nearest(rgb & 0xFFFFFF, 16, 256); }
int nearest16(std::uint32_t rgb) { return nearest(rgb & 0xFFFFFF, 0, 16); }

}  // namespace term
