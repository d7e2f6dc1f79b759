#include "machine/adapter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "machine/font.h"

namespace vga {

Adapter adapter;

namespace {

// The default 256-colour palette is built the way the card's BIOS lays it out:
// the 16 EGA colours, 16 greys, then nine rings of 24 hues (three intensities,
// three saturations each), and 8 blacks.
constexpr Palette makepal() {
  Palette p{};
  constexpr std::uint8_t ega[16][3] = {
      {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
      {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
      {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
      {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  constexpr std::uint8_t grey[16] = {0,  5,  8,  11, 14, 17, 20, 24,
                                     28, 32, 36, 40, 45, 50, 56, 63};
  // Each ring runs lo..hi in four steps: the five levels of one channel.
  constexpr std::uint8_t lv[9][5] = {
      {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  int n = 0;
  for (auto& e : ega) {
    for (int k = 0; k < 3; ++k) p.v[n][k] = e[k];
    ++n;
  }
  for (auto gy : grey) {
    p.v[n][0] = p.v[n][1] = p.v[n][2] = gy;
    ++n;
  }
  for (auto& l : lv) {
    // blue -> magenta -> red -> yellow -> green -> cyan -> blue, as
    // (channel that moves, direction) over six legs of four steps.
    int rgb[3] = {0, 0, 4};  // level indices of r, g, b: start at blue
    constexpr int leg[6][2] = {{0, +1}, {2, -1}, {1, +1}, {0, -1}, {2, +1}, {1, -1}};
    for (auto& s : leg) {
      for (int k = 0; k < 4; ++k) {
        for (int ch = 0; ch < 3; ++ch) p.v[n][ch] = l[rgb[ch]];
        ++n;
        rgb[s[0]] += s[1];
      }
    }
  }
  while (n < 256) {
    p.v[n][0] = p.v[n][1] = p.v[n][2] = 0;
    ++n;
  }
  return p;
}

}  // namespace

constinit const Palette defpal = makepal();

bool Adapter::setmode(std::int16_t m) {
  switch (m) {
    case displaymode: w = 320; h = 200; ncolors = 256; break;
    case menumode: w = 640; h = 200; ncolors = 16; break;
    case -1: m = startup; w = 0; h = 0; ncolors = 0; break;
    default: return false;  // a mode this card cannot set changes nothing
  }
  mode = m;
  std::memset(px, 0, sizeof px);
  std::memset(pal, 0, sizeof pal);
  std::memcpy(pal, defpal.v, static_cast<std::size_t>(ncolors) * 3);
  color = 15;
  x = static_cast<std::int16_t>(w / 2);
  y = static_cast<std::int16_t>(h / 2);
  row = col = 0;
  return true;
}

void Adapter::clear() {
  std::memset(px, 0, static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  row = col = 0;
}

// A line wholly on the screen (every line the displays draw) needs no test a
// pixel, and its offset along the shorter axis is kept as a 32.32
// fixed-point sum: 3/4 plus k times f = ceil(2^32 minor / major). That sum is
// never below the exact (4 k minor + 3 major) / (4 major) and exceeds it by
// less than k / 2^32 < 1/2^22 (major < 640), while the exact value is a
// multiple of 1 / (4 major) > 1/2^12: so the floors agree for every pixel.
// Its only carried work is one addition a pixel, against the compare and
// branch of a remainder. A line that leaves the screen keeps the remainder,
// grown by 4 minor a step (since minor <= major it passes 4 major at most
// once a step), and tests each pixel against the edges.
void Adapter::slope(int x0, int y0, int dx, int dy, int sy, std::uint8_t ci, bool on) {
  const int wd = w, ht = h;  // read once: the pixel stores might be them as far as the compiler knows
  std::uint8_t* const buf = px;
  const bool xmajor = dx >= dy;
  if (on) {
    const int major = xmajor ? dx : dy, minor = xmajor ? dy : dx;
    const std::uint64_t f = ((static_cast<std::uint64_t>(minor) << 32) + static_cast<std::uint64_t>(major - 1)) /
                            static_cast<std::uint64_t>(major);
    const std::ptrdiff_t down = sy * wd;  // one row toward the other end
    std::uint8_t* p = buf + y0 * wd + x0;
    std::uint64_t acc = 0xC0000000u;  // 3/4
    // Two pixels a step: half the loop's own work, which is a third of a
    // pixel's.
    const int n = major + 1;
    int k = 0;
    if (xmajor) {
      auto at = [&](int i, std::uint64_t a) { return p + i + static_cast<std::ptrdiff_t>(a >> 32) * down; };
      for (; k + 2 <= n; k += 2, acc += 2 * f) {
        *at(k, acc) = ci;
        *at(k + 1, acc + f) = ci;
      }
      if (k < n) *at(k, acc) = ci;
    } else {
      for (; k + 2 <= n; k += 2, acc += 2 * f, p += 2 * down) {
        p[acc >> 32] = ci;
        p[down + static_cast<std::ptrdiff_t>((acc + f) >> 32)] = ci;
      }
      if (k < n) p[acc >> 32] = ci;
    }
    return;
  }
  const std::int64_t major = xmajor ? dx : dy, minor = xmajor ? dy : dx;
  const std::int64_t den = 4 * major, step = 4 * minor;
  std::int64_t rem = 3 * major;  // < den, so the first quotient is 0
  int q = 0;
  for (std::int64_t k = 0; k <= major; ++k) {
    int px_, py_;
    if (xmajor) {
      px_ = x0 + static_cast<int>(k);
      py_ = y0 + sy * q;
    } else {
      px_ = x0 + q;
      py_ = y0 + sy * static_cast<int>(k);
    }
    if (px_ >= 0 && py_ >= 0 && px_ < wd && py_ < ht) buf[py_ * wd + px_] = ci;
    rem += step;
    if (rem >= den) {
      rem -= den;
      ++q;
    }
  }
}

void Adapter::cell(int r, int c, unsigned char ch) {
  const std::uint8_t* g = font::glyph(ch);
  for (int yy = 0; yy < 8; ++yy) {
    std::uint8_t* p = px + (r * 8 + yy) * w + c * 8;
    for (int xx = 0; xx < 8; ++xx) p[xx] = (g[yy] & (0x80 >> xx)) ? 7 : 0;
  }
}

void Adapter::newline() {
  col = 0;
  if (++row < rows()) return;
  // scroll the whole screen up by one text row
  row = rows() - 1;
  ++scrolls;
  const std::size_t rowbytes = static_cast<std::size_t>(w) * 8;
  std::memmove(px, px + rowbytes, rowbytes * static_cast<std::size_t>(rows() - 1));
  std::memset(px + rowbytes * static_cast<std::size_t>(rows() - 1), 0, rowbytes);
}

void Adapter::putch(char ch) {
  if (w == 0) return;  // the start-up mode has no screen of ours
  if (ch == '\n') {
    newline();
    return;
  }
  cell(row, col, static_cast<unsigned char>(ch));
  if (++col == cols()) newline();
}

}  // namespace vga
