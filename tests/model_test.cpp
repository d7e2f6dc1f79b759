// The adapter model: modes, palette, drawing colour, the line rule, pixels,
// console text and the keyboard buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "machine/font.h"
#include "machine/gfx.h"
#include "tests/support.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;

Pixels drawn(const vga::Adapter& a) {
  Pixels p;
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x)
      if (a.px[y * a.w + x]) p.insert({x, y});
  return p;
}

Pixels line(int x0, int y0, int x1, int y1) {
  harness::reset();
  gfx::_setvideomode(19);
  gfx::_setcolor(5);
  gfx::_moveto(static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y0));
  gfx::_lineto(static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1));
  return drawn(vga::adapter);
}

// The rule as stated, one division a pixel, clipped to the 320 x 200 screen.
Pixels reference(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  if (x1 < x0 || (x1 == x0 && y1 < y0)) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  const std::int64_t dx = x1 - x0, dy = y1 > y0 ? y1 - y0 : y0 - y1;
  const std::int64_t major = std::max(dx, dy), minor = std::min(dx, dy);
  const std::int64_t sy = y1 < y0 ? -1 : 1;
  Pixels p;
  for (std::int64_t k = 0; k <= major; ++k) {
    const std::int64_t q = major ? (4 * k * minor + 3 * major) / (4 * major) : 0;
    const std::int64_t x = dx >= dy ? x0 + k : x0 + q;
    const std::int64_t y = dx >= dy ? y0 + sy * q : y0 + sy * k;
    if (x >= 0 && x < 320 && y >= 0 && y < 200) p.insert({static_cast<int>(x), static_cast<int>(y)});
  }
  return p;
}

TEST(LineRule, TheTwoWorkedExamples) {
  EXPECT_EQ(line(0, 0, 4, 1), (Pixels{{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}));
  EXPECT_EQ(line(0, 0, 8, 1),
            (Pixels{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}}));
}

TEST(LineRule, ShapesAndEnds) {
  struct Case {
    int x0, y0, x1, y1;
    Pixels want;
  } cases[] = {
      {7, 9, 7, 9, {{7, 9}}},                              // a point sets that pixel
      {3, 2, 0, 2, {{0, 2}, {1, 2}, {2, 2}, {3, 2}}},      // horizontal, drawn leftwards
      {5, 4, 5, 1, {{5, 1}, {5, 2}, {5, 3}, {5, 4}}},      // vertical, drawn upwards
      {0, 3, 3, 0, {{0, 3}, {1, 2}, {2, 1}, {3, 0}}},      // diagonal rising
      {0, 0, 1, 4, {{0, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}}},  // steep: the quarter rule on x
      {4, 1, 0, 0, {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}},  // reversed example
  };
  for (const auto& c : cases)
    EXPECT_EQ(line(c.x0, c.y0, c.x1, c.y1), c.want) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
}

TEST(LineRule, AgreesWithTheFormulaEitherWayRoundOnAndOffScreen) {
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> on(0, 319), far(-2000, 2000), edge(-32768, 32767);
  for (int i = 0; i < 3000; ++i) {
    int x0, y0, x1, y1;
    if (i % 3 == 0) {
      x0 = on(gen); y0 = on(gen) % 200; x1 = on(gen); y1 = on(gen) % 200;
    } else if (i % 3 == 1) {
      x0 = far(gen); y0 = far(gen); x1 = far(gen); y1 = far(gen);
    } else {
      x0 = edge(gen); y0 = edge(gen); x1 = on(gen); y1 = on(gen) % 200;
    }
    const Pixels want = reference(x0, y0, x1, y1);
    ASSERT_EQ(line(x0, y0, x1, y1), want) << x0 << "," << y0 << " -> " << x1 << "," << y1;
    ASSERT_EQ(line(x1, y1, x0, y0), want) << "reversed " << x0 << "," << y0 << " -> " << x1 << "," << y1;
  }
}

TEST(LineRule, LeavesThePositionAtTheEndPoint) {
  harness::reset();
  gfx::_setvideomode(19);
  gfx::_moveto(10, 10);
  gfx::_lineto(20, 30);
  EXPECT_EQ(vga::adapter.x, 20);
  EXPECT_EQ(vga::adapter.y, 30);
  gfx::_lineto(-5, 500);  // off the screen still moves the position
  EXPECT_EQ(vga::adapter.x, -5);
  EXPECT_EQ(vga::adapter.y, 500);
}

// The rule as stated, one division a pixel, drawn into a w x h canvas with
// each pixel tested against its edges; whether any pixel fell off it.
bool rule(std::vector<std::uint8_t>& px, int w, int h, int x0, int y0, int x1, int y1, std::uint8_t ci) {
  if (x1 < x0 || (x1 == x0 && y1 < y0)) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  const std::int64_t dx = x1 - x0, dy = y1 > y0 ? y1 - y0 : y0 - y1, sy = y1 < y0 ? -1 : 1;
  const std::int64_t major = std::max(dx, dy), minor = std::min(dx, dy);
  bool off = false;
  for (std::int64_t k = 0; k <= major; ++k) {
    const std::int64_t q = major ? (4 * k * minor + 3 * major) / (4 * major) : 0;
    const std::int64_t x = dx >= dy ? x0 + k : x0 + q, y = dx >= dy ? y0 + sy * q : y0 + sy * k;
    if (x >= 0 && x < w && y >= 0 && y < h)
      px[static_cast<std::size_t>(y * w + x)] = ci;
    else
      off = true;
  }
  return off;
}

// Every shape of line a display can draw, in both modes and both ways round,
// and lines that leave the screen: the whole screen after each line, and the
// off-screen count, are what the rule gives.
TEST(LineRule, EveryShapeOnTheScreenAndOffItPixelForPixel) {
  struct Mode {
    std::int16_t mode;
    int w, h;
  };
  struct Line {
    int x0, y0, x1, y1;
  };
  for (const Mode m : {Mode{19, 320, 200}, Mode{14, 640, 200}}) {
    std::vector<Line> lines;
    // every length along x to the far edge, at a table of slopes from flat
    // to diagonal, falling and rising
    for (int dx = 1; dx < m.w; ++dx)
      for (int dy : {0, 1, 2, 3, 4, 5, 7, 10, 13, 31, 50, 99, 100, 101, 127, 128, 150, 198, 199})
        if (dy <= dx) {
          lines.push_back({0, 0, dx, dy});
          lines.push_back({m.w - 1, m.h - 1 - dy, m.w - 1 - dx, m.h - 1});
        }
    // every length along y, at a table of slopes from vertical to diagonal
    for (int dy = 1; dy < m.h; ++dy)
      for (int dx : {0, 1, 2, 3, dy / 3, dy / 2, dy - 2, dy - 1, dy})
        if (dx >= 0 && dx <= dy) {
          lines.push_back({5, 0, 5 + dx, dy});
          lines.push_back({m.w - 1 - dx, m.h - 1 - dy, m.w - 1, m.h - 1});
          lines.push_back({m.w / 2 + dx, 0, m.w / 2, dy});
        }
    // every short line from one point
    for (int dy = -9; dy <= 9; ++dy)
      for (int dx = -9; dx <= 9; ++dx) lines.push_back({100, 100, 100 + dx, 100 + dy});
    // lines that leave the screen: over each edge, wholly off it, corner to
    // corner past the screen, the 16-bit extremes
    const int W = m.w, H = m.h;
    for (const Line l : std::vector<Line>{{-1, 5, 3, 5},          {W - 3, 5, W, 5},        {5, -1, 5, 3},
                                          {5, H - 3, 5, H},        {-10, -7, 30, 20},       {W - 30, H - 20, W + 10, H + 7},
                                          {-50, H / 2, W + 50, H / 2 + 9}, {W / 2, -300, W / 2 + 7, H + 300},
                                          {-5, -5, -1, -9},        {W, H, W + 40, H + 3},   {-1, -1, W, H},
                                          {-32768, -32768, 32767, 32767}, {-32768, 32767, 32767, -32768},
                                          {W / 2, H / 2, -32768, 199}, {0, 0, W - 1, -1}, {W - 1, 0, W, H - 1}})
      lines.push_back(l);
    for (const Line& l : lines) {
      harness::reset();
      gfx::_setvideomode(m.mode);
      gfx::_setcolor(9);
      std::vector<std::uint8_t> want(static_cast<std::size_t>(W * H), 0);
      const bool off = rule(want, W, H, l.x0, l.y0, l.x1, l.y1, 9);
      gfx::_moveto(static_cast<std::int16_t>(l.x0), static_cast<std::int16_t>(l.y0));
      gfx::_lineto(static_cast<std::int16_t>(l.x1), static_cast<std::int16_t>(l.y1));
      ASSERT_EQ(0, std::memcmp(want.data(), vga::adapter.px, want.size()))
          << "mode " << m.mode << ": " << l.x0 << "," << l.y0 << " -> " << l.x1 << "," << l.y1;
      ASSERT_EQ(vga::adapter.offscreen, off ? 1u : 0u)
          << "mode " << m.mode << ": " << l.x0 << "," << l.y0 << " -> " << l.x1 << "," << l.y1;
      ASSERT_EQ(vga::adapter.x, l.x1);
      ASSERT_EQ(vga::adapter.y, l.y1);
    }
  }
}

TEST(Modes, EverySwitchClearsAndSetsTheDefaults) {
  struct Case {
    std::int16_t mode;
    int w, h, ncolors;
  } cases[] = {{19, 320, 200, 256}, {14, 640, 200, 16}, {-1, 0, 0, 0}};
  for (const auto& c : cases) {
    harness::reset();
    gfx::_setvideomode(19);
    vga::adapter.px[1234] = 9;
    gfx::_remappalette(3, 0x010203);
    gfx::_setcolor(4);
    vga::adapter.row = 5;
    gfx::_setvideomode(c.mode);
    EXPECT_EQ(vga::adapter.w, c.w);
    EXPECT_EQ(vga::adapter.h, c.h);
    EXPECT_EQ(vga::adapter.ncolors, c.ncolors);
    EXPECT_EQ(vga::adapter.px[1234], 0);
    EXPECT_EQ(vga::adapter.row, 0);
    if (c.ncolors) {
      EXPECT_EQ(vga::adapter.color, 15);
      EXPECT_EQ(vga::adapter.x, c.w / 2);
      EXPECT_EQ(vga::adapter.y, c.h / 2);
      for (int i = 0; i < c.ncolors; ++i)
        for (int k = 0; k < 3; ++k) ASSERT_EQ(vga::adapter.pal[i][k], vga::defpal.v[i][k]) << i;
    }
  }
  EXPECT_EQ(harness::modes().back(), vga::startup);
}

TEST(Modes, AModeTheCardCannotSetChangesNothing) {
  harness::reset();
  gfx::_setvideomode(19);
  vga::adapter.px[5] = 3;
  gfx::_setvideomode(4);
  EXPECT_EQ(vga::adapter.mode, 19);
  EXPECT_EQ(vga::adapter.px[5], 3);
}

TEST(Modes, DefaultPaletteLandmarks) {
  const auto& p = vga::defpal.v;
  struct Case {
    int i, r, g, b;
  } cases[] = {
      {0, 0, 0, 0},     {1, 0, 0, 42},    {6, 42, 21, 0},  {7, 42, 42, 42},
      {15, 63, 63, 63}, {16, 0, 0, 0},    {31, 63, 63, 63}, {32, 0, 0, 63},
      {36, 63, 0, 63},  {40, 63, 0, 0},   {44, 63, 63, 0}, {48, 0, 63, 0},
      {52, 0, 63, 63},  {55, 0, 16, 63},  {104, 0, 0, 28}, {176, 0, 0, 16},
      {247, 11, 12, 16}, {248, 0, 0, 0},  {255, 0, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(p[c.i][0], c.r) << c.i;
    EXPECT_EQ(p[c.i][1], c.g) << c.i;
    EXPECT_EQ(p[c.i][2], c.b) << c.i;
  }
  for (const auto& e : p)
    for (auto v : e) ASSERT_LE(v, 63);
}

TEST(Palette, RemapAndSetcolorOutOfRange) {
  harness::reset();
  gfx::_setvideomode(14);
  gfx::_remappalette(7, 0x3F2010);
  EXPECT_EQ(vga::adapter.pal[7][0], 0x10);
  EXPECT_EQ(vga::adapter.pal[7][1], 0x20);
  EXPECT_EQ(vga::adapter.pal[7][2], 0x3F);
  const auto before = vga::adapter;
  gfx::_remappalette(16, 0x3F3F3F);  // above the mode's highest: nothing changes
  gfx::_remappalette(-1, 0x3F3F3F);
  EXPECT_EQ(0, std::memcmp(before.pal, vga::adapter.pal, sizeof before.pal));
  gfx::_setcolor(40);
  EXPECT_EQ(vga::adapter.color, 15);  // the highest index instead
  gfx::_setvideomode(19);
  gfx::_setcolor(255);
  EXPECT_EQ(vga::adapter.color, 255);
  gfx::_setcolor(300);
  EXPECT_EQ(vga::adapter.color, 255);
}

// Every index a call can name, in each mode: remap changes entry i alone,
// to the colour's low 6 bits a channel, when the mode has it; setcolor
// selects i, or the highest for an index above it, and nothing with no
// palette; index 0 in the display mode is counted either way.
TEST(Palette, EveryIndexInEveryMode) {
  const std::int16_t indices[] = {-32768, -256, -1, 0, 1, 2, 7, 14, 15, 16, 17, 100, 254, 255, 256, 257, 32767};
  for (const std::int16_t mode : {std::int16_t{19}, std::int16_t{14}, std::int16_t{-1}}) {
    for (const std::int16_t i : indices) {
      harness::reset();
      gfx::_setvideomode(mode);
      const int n = vga::adapter.ncolors;
      const bool has = i >= 0 && i < n;
      std::uint8_t pal[256][3];
      std::memcpy(pal, vga::adapter.pal, sizeof pal);
      gfx::_remappalette(i, static_cast<std::int32_t>(0xC7F1E5D3u));  // every channel above 63, high byte set
      if (has) {
        pal[i][0] = 0x13;
        pal[i][1] = 0x25;
        pal[i][2] = 0x31;
      }
      EXPECT_EQ(0, std::memcmp(pal, vga::adapter.pal, sizeof pal)) << "mode " << mode << " index " << i;
      const std::int16_t before = vga::adapter.color;
      gfx::_setcolor(i);
      const std::int16_t want = n == 0 ? before : i >= 0 && i < n ? i : static_cast<std::int16_t>(n - 1);
      EXPECT_EQ(vga::adapter.color, want) << "mode " << mode << " index " << i;
      const std::uint64_t zero = i == 0 && mode == 19 ? 1 : 0;
      EXPECT_EQ(vga::adapter.zeroentry, zero) << "mode " << mode << " index " << i;
      EXPECT_EQ(vga::adapter.zerocolor, n == 0 ? 0 : zero) << "mode " << mode << " index " << i;
    }
  }
}

TEST(Pixels, OffScreenDrawsNothing) {
  harness::reset();
  gfx::_setvideomode(19);
  gfx::_setcolor(9);
  for (auto [x, y] : std::vector<std::pair<int, int>>{{-1, 0}, {320, 0}, {0, -1}, {0, 200}, {-32768, 32767}})
    gfx::_setpixel(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
  EXPECT_TRUE(drawn(vga::adapter).empty());
  EXPECT_EQ(vga::adapter.offscreen, 5u);  // counted, for the long-run checks
  gfx::_moveto(-1, 5);
  gfx::_lineto(3, 5);
  EXPECT_EQ(vga::adapter.offscreen, 6u);
  gfx::_setcolor(0);
  gfx::_remappalette(0, 0);
  EXPECT_EQ(vga::adapter.zerocolor, 1u);
  EXPECT_EQ(vga::adapter.zeroentry, 1u);
  gfx::_setcolor(9);
  harness::reset();
  gfx::_setvideomode(19);
  gfx::_setcolor(9);
  gfx::_setpixel(319, 199);
  gfx::_setpixel(0, 0);
  EXPECT_EQ(drawn(vga::adapter), (Pixels{{0, 0}, {319, 199}}));
}

// The cell at text row r, column c, as 8 rows of bits (index 7 set).
std::vector<std::uint8_t> cellbits(int r, int c) {
  std::vector<std::uint8_t> rows;
  for (int y = 0; y < 8; ++y) {
    std::uint8_t bits = 0;
    for (int x = 0; x < 8; ++x) {
      const auto v = vga::adapter.px[(r * 8 + y) * vga::adapter.w + c * 8 + x];
      EXPECT_TRUE(v == 0 || v == 7);
      if (v == 7) bits = static_cast<std::uint8_t>(bits | (0x80 >> x));
    }
    rows.push_back(bits);
  }
  return rows;
}

std::vector<std::uint8_t> glyphbits(char ch) {
  const auto* g = font::glyph(static_cast<unsigned char>(ch));
  return {g, g + 8};
}

TEST(Text, CellsNewlinesWrapAndScroll) {
  harness::reset();
  gfx::_setvideomode(14);
  vga::adapter.putch('A');
  vga::adapter.putch('\n');
  vga::adapter.putch('b');
  EXPECT_EQ(cellbits(0, 0), glyphbits('A'));
  EXPECT_EQ(cellbits(1, 0), glyphbits('b'));
  EXPECT_EQ(vga::adapter.row, 1);
  EXPECT_EQ(vga::adapter.col, 1);
  for (int i = 1; i < 80; ++i) vga::adapter.putch('x');  // fills row 1, wraps
  EXPECT_EQ(vga::adapter.row, 2);
  EXPECT_EQ(vga::adapter.col, 0);
  for (int i = 2; i < 25; ++i) vga::adapter.putch('\n');  // to the bottom row and past it
  EXPECT_EQ(vga::adapter.row, 24);
  EXPECT_EQ(cellbits(0, 0), glyphbits('b'));  // row 1 scrolled to row 0
  EXPECT_EQ(cellbits(24, 0), glyphbits(' '));
}

TEST(Text, FontCoversPrintableAsciiOnly) {
  for (int ch = 33; ch < 127; ++ch) {
    const auto* g = font::glyph(static_cast<unsigned char>(ch));
    int set = 0;
    for (int r = 0; r < 8; ++r) set += g[r] != 0;
    EXPECT_GT(set, 0) << "glyph " << ch << " is blank";
  }
  for (int ch : {0, 9, 31, 127, 200, 255}) {
    const auto* g = font::glyph(static_cast<unsigned char>(ch));
    for (int r = 0; r < 8; ++r) EXPECT_EQ(g[r], 0) << ch;
  }
  // No two printable glyphs look alike.
  std::set<std::vector<std::uint8_t>> seen;
  for (char ch = 32; ch < 127; ++ch) EXPECT_TRUE(seen.insert(glyphbits(ch)).second) << ch;
}

TEST(Keys, TheBufferHolds256AndDropsTheRest) {
  vga::Keys k;
  for (int i = 0; i < 300; ++i) k.push(static_cast<std::uint16_t>(i));
  EXPECT_EQ(k.n, 256);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(k.pop(), i);
  EXPECT_EQ(k.n, 0);
  k.push(1);  // wraps round the ring
  EXPECT_EQ(k.pop(), 1);
}

}  // namespace
