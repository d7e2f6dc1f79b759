// The eight displays, run directly on the driver's state with the test host.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "program/displays/displays.h"
#include "program/shared/drift.h"
#include "machine/gfx.h"
#include "machine/adapter.h"
#include "machine/host.h"
#include "machine/rt.h"
#include "tests/support.h"

namespace {

using harness::Display;
using harness::Lcg;

struct Shot {
  state s;
  std::vector<std::uint8_t> px;
  std::uint8_t pal[256][3];
  std::int16_t color;
  int at(int x, int y) const { return px[y * 320 + x]; }
  std::int32_t entry(int i) const { return harness::entry(pal, i); }
};

Shot shot(const state& s) {
  Shot h{s, {vga::adapter.px, vga::adapter.px + 64000}, {}, vga::adapter.color};
  std::memcpy(h.pal, vga::adapter.pal, sizeof h.pal);
  return h;
}

constexpr std::int32_t handed = 0x1A2B0C;  // the colour the menu hands over

// Runs d in the display mode from the given seed; the shots are taken before
// pass n (after the set-up) and after it. The display then finds a key.
struct Around {
  Shot before, after;
  state end;
};
Around around(Display d, int n, std::uint16_t seed = 1) {
  state s{};
  s.c = handed;
  Around r;
  harness::reset({harness::idle(n - 1), harness::at([&] { r.before = shot(s); }), harness::idle(1),
                  harness::at([&] { r.after = shot(s); }), harness::keys("k")});
  gfx::_setvideomode(19);
  rt::srand(seed);
  harness::run([&] { d(s); });
  r.end = s;
  return r;
}

bool column(const Shot& h, int x, int i) {
  for (int y = 0; y < 200; ++y)
    if (h.at(x, y) != i) return false;
  return true;
}
bool row(const Shot& h, int y, int i) {
  for (int x = 0; x < 320; ++x)
    if (h.at(x, y) != i) return false;
  return true;
}
int changed(const Shot& a, const Shot& b) {
  int n = 0;
  for (int i = 0; i < 64000; ++i) n += a.px[i] != b.px[i];
  return n;
}

TEST(Displays, AKeyAlreadyWaiting) {
  struct Case {
    const char* name;
    int draws;         // random numbers the set-up draws
    bool entry1;       // the set-up gives entry 1 the colour and selects index 1
    std::int16_t ic;   // ic afterwards
  } cases[] = {{"shades", 0, true, 1},  {"windows", 0, true, 1}, {"weave", 2, true, 1},
               {"scribble", 2, true, 1}, {"rwalk1", 3, false, 1}, {"rwalk2", 3, false, 1},
               {"texture", 0, false, 77}, {"twinkle", 0, false, 1}};
  for (const auto& c : cases) {
    Display d = nullptr;
    for (const auto& n : harness::displays)
      if (std::string(n.name) == c.name) d = n.d;
    harness::reset();
    gfx::_setvideomode(19);
    host::press('k');
    state s{};
    s.c = handed;
    s.ic = 77;
    rt::srand(42);
    Lcg g{42};
    for (int i = 0; i < c.draws; ++i) g.next();
    const int status = harness::run([&] { d(s); });
    EXPECT_EQ(status, -1) << c.name;
    EXPECT_EQ(vga::adapter.keys.n, 1) << c.name << ": the key stays unread";
    EXPECT_EQ(s.c, handed) << c.name;
    EXPECT_EQ(s.ic, c.ic) << c.name;
    EXPECT_EQ(rt::seed, g.s) << c.name << ": draws in the set-up";
    for (int i = 0; i < 64000; ++i) ASSERT_EQ(vga::adapter.px[i], 0) << c.name << ": nothing drawn";
    const std::int32_t e1 = vga::adapter.pal[1][0] | vga::adapter.pal[1][1] << 8 | vga::adapter.pal[1][2] << 16;
    if (c.entry1) {
      EXPECT_EQ(e1, handed) << c.name;
      EXPECT_EQ(vga::adapter.color, 1) << c.name;
    } else {
      for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k) ASSERT_EQ(vga::adapter.pal[i][k], vga::defpal.v[i][k]) << c.name;
      EXPECT_EQ(vga::adapter.color, 15) << c.name;
    }
  }
}

TEST(Displays, TheIndexEachPassDrawsIn) {
  struct Case {
    Display d;
    const char* name;
    int pass, index;
  } cases[] = {
      {shades, "shades", 1, 1},     {shades, "shades", 255, 255},     {shades, "shades", 256, 1},
      {windows, "windows", 1, 1},   {windows, "windows", 255, 255},   {windows, "windows", 256, 1},
      {weave, "weave", 1, 1},       {weave, "weave", 255, 255},       {weave, "weave", 256, 1},
      {scribble, "scribble", 1, 1}, {scribble, "scribble", 255, 255}, {scribble, "scribble", 256, 1},
      {rwalk1, "rwalk1", 1, 2},     {rwalk1, "rwalk1", 254, 255},     {rwalk1, "rwalk1", 255, 1},
      {rwalk2, "rwalk2", 1, 2},     {rwalk2, "rwalk2", 254, 255},     {rwalk2, "rwalk2", 255, 1},
      {twinkle, "twinkle", 1, 2},   {twinkle, "twinkle", 254, 255},   {twinkle, "twinkle", 255, 1},
  };
  for (const auto& c : cases) {
    const Around r = around(c.d, c.pass, 3);
    int drawn = 0;
    for (int i = 0; i < 64000; ++i)
      if (r.before.px[i] != r.after.px[i]) {
        ASSERT_EQ(r.after.px[i], c.index) << c.name << " pass " << c.pass;
        ++drawn;
      }
    EXPECT_GT(drawn, 0) << c.name << " pass " << c.pass;
  }
}

TEST(Displays, ThePassThatComesBackToAnIndexRecoloursItsOldPixels) {
  // Pass 255 of a line display ends by giving entry 1 the newest colour, so
  // what is left of pass 1 changes at once; a walk does the same to entry 2
  // in pass 256, before it sets its new pixel in index 2.
  const Around lines = around(shades, 255, 9);
  EXPECT_EQ(lines.after.entry(1), lines.after.s.c);
  EXPECT_NE(lines.before.entry(1), lines.after.entry(1));
  EXPECT_EQ(lines.before.entry(1), handed);
  const Around walk = around(rwalk2, 256, 9);
  EXPECT_EQ(walk.after.entry(2), walk.after.s.c);
  EXPECT_EQ(walk.after.at(walk.after.s.ix, walk.after.s.iy), 2);
}

TEST(Shades, FirstPass) {
  const Around r = around(shades, 1);
  EXPECT_TRUE(column(r.after, 0, 1));
  EXPECT_TRUE(row(r.after, 0, 1));
  EXPECT_EQ(changed(r.before, r.after), 200 + 319);
  EXPECT_EQ(r.before.entry(1), handed);
  EXPECT_EQ(r.after.s.ix, 1);
  EXPECT_EQ(r.after.s.iy, 1);
  EXPECT_EQ(r.after.s.ic, 2);
  EXPECT_EQ(r.after.color, 2);
  rt::srand(1);
  EXPECT_EQ(r.after.entry(2), cdink(handed));
  EXPECT_EQ(r.after.s.c, r.after.entry(2));
}

TEST(Sweeps, WhereTheLinesTurn) {
  struct Case {
    Display d;
    const char* name;
    int pass, col, row;
  } cases[] = {
      {shades, "shades", 200, 199, 199},   {shades, "shades", 201, 200, 0},
      {shades, "shades", 320, 319, 119},   {shades, "shades", 321, 0, 120},
      {windows, "windows", 200, 199, 199}, {windows, "windows", 201, 200, 198},
      {windows, "windows", 320, 319, 79},  {windows, "windows", 321, 318, 78},
      {windows, "windows", 399, 240, 0},   {windows, "windows", 639, 0, 158},
      {windows, "windows", 640, 1, 157},
  };
  for (const auto& c : cases) {
    const Around r = around(c.d, c.pass);
    const int i = (c.pass - 1) % 255 + 1;
    EXPECT_TRUE(column(r.after, c.col, i)) << c.name << " pass " << c.pass << " column " << c.col;
    EXPECT_TRUE(row(r.after, c.row, i)) << c.name << " pass " << c.pass << " row " << c.row;
  }
}

// Finds a seed and a pass whose new point meets the test.
struct Found {
  std::uint16_t seed;
  int pass;
  int x, y, xn, yn;
};
template <class F>
Found findpoint(F want) {
  for (std::uint32_t seed = 1; seed < 65536; ++seed) {
    Lcg g{seed};
    int x = g.next() % 320, y = g.next() % 200;
    for (int pass = 1; pass <= 3000; ++pass) {
      const int xn = g.next() % 320, yn = g.next() % 200;
      g.next();  // the drift
      if (want(x, y, xn, yn)) return {static_cast<std::uint16_t>(seed), pass, x, y, xn, yn};
      x = xn;
      y = yn;
    }
  }
  ADD_FAILURE() << "no such point";
  return {};
}

TEST(RandomLines, ZeroLengthPieces) {
  {  // Weave, same x: the horizontal piece is one pixel, the vertical one follows
    const Found f = findpoint([](int x, int y, int xn, int yn) { return x == xn && y != yn; });
    const Around r = around(weave, f.pass, f.seed);
    const int i = (f.pass - 1) % 255 + 1;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        const bool on = x == f.x && y >= std::min(f.y, f.yn) && y <= std::max(f.y, f.yn);
        if (on) {
          EXPECT_EQ(r.after.at(x, y), i);
        } else {
          ASSERT_EQ(r.after.at(x, y), r.before.at(x, y)) << x << "," << y;
        }
      }
    EXPECT_EQ(r.after.s.ic, i % 255 + 1);
  }
  {  // Weave, same y: the vertical piece is one pixel
    const Found f = findpoint([](int x, int y, int xn, int yn) { return y == yn && x != xn; });
    const Around r = around(weave, f.pass, f.seed);
    const int i = (f.pass - 1) % 255 + 1;
    for (int x = std::min(f.x, f.xn); x <= std::max(f.x, f.xn); ++x) EXPECT_EQ(r.after.at(x, f.y), i);
    EXPECT_LE(changed(r.before, r.after), std::abs(f.x - f.xn) + 1);
  }
  {  // Scribble back to the same point: one pixel, and the colour still advances
    const Found f = findpoint([](int x, int y, int xn, int yn) { return x == xn && y == yn; });
    const Around r = around(scribble, f.pass, f.seed);
    const int i = (f.pass - 1) % 255 + 1;
    EXPECT_EQ(r.after.at(f.x, f.y), i);
    EXPECT_LE(changed(r.before, r.after), 1);
    EXPECT_EQ(r.after.s.ic, i % 255 + 1);
    EXPECT_NE(r.after.entry(r.after.s.ic), r.before.entry(r.after.s.ic));
  }
}

// The walker's first step from its starting point, by the first pass's draw.
TEST(Walks, FirstStepByTheDraw) {
  struct Case {
    Display d;
    const char* name;
    int span, base;  // ilo is a draw below span, plus base
    int draw;        // the first pass's draw, 4 meaning "4 or more" for rwalk1, 2 "2 or more" for rwalk2
    int dx, dy;
  } cases[] = {
      {rwalk1, "rwalk1", 50, 4, 0, 1, 0},  {rwalk1, "rwalk1", 50, 4, 1, -1, 0},
      {rwalk1, "rwalk1", 50, 4, 2, 0, 1},  {rwalk1, "rwalk1", 50, 4, 3, 0, -1},
      {rwalk1, "rwalk1", 50, 4, 4, 1, 0},  // iso starts at 0: right
      {rwalk2, "rwalk2", 150, 3, 0, 0, -1},  // heading right, a left turn: up
      {rwalk2, "rwalk2", 150, 3, 1, 0, 1},   // a right turn: down
      {rwalk2, "rwalk2", 150, 3, 2, 1, 0},   // straight on
  };
  for (const auto& c : cases) {
    const int top = c.d == rwalk1 ? 4 : 2;
    std::uint16_t seed = 0;
    int x0 = 0, y0 = 0;
    for (std::uint32_t s = 1; s < 65536; ++s) {
      Lcg g{s};
      const int ilo = g.next() % c.span + c.base;
      x0 = g.next() % 320;
      y0 = g.next() % 200;
      const int is = g.next() % ilo;
      // away from the edges, so no wrap is involved here
      if ((c.draw < top ? is == c.draw : is >= top) && x0 > 0 && x0 < 319 && y0 > 0 && y0 < 199) {
        seed = static_cast<std::uint16_t>(s);
        break;
      }
    }
    ASSERT_NE(seed, 0) << c.name;
    const Around r = around(c.d, 1, seed);
    EXPECT_EQ(r.after.s.ix, x0 + c.dx) << c.name << " draw " << c.draw;
    EXPECT_EQ(r.after.s.iy, y0 + c.dy) << c.name << " draw " << c.draw;
    EXPECT_EQ(r.after.at(x0 + c.dx, y0 + c.dy), 2) << c.name;
    EXPECT_EQ(r.after.at(x0, y0), 0) << c.name << ": the starting point is not drawn";
    EXPECT_EQ(changed(r.before, r.after), 1) << c.name;
  }
}

// The state after every pass of a long run.
std::vector<state> trace(Display d, int passes, std::uint16_t seed, std::int32_t c = handed) {
  harness::reset();
  gfx::_setvideomode(19);
  state s{};
  s.c = c;
  std::vector<state> out;
  out.reserve(static_cast<std::size_t>(passes));
  for (int i = 0; i < passes; ++i) {
    harness::add(harness::idle(1));
    harness::add(harness::at([&] {
      out.push_back(s);
      // what a display must never do: draw in index 0 or change entry 0
      ASSERT_NE(vga::adapter.color, 0);
      ASSERT_EQ(vga::adapter.pal[0][0] | vga::adapter.pal[0][1] | vga::adapter.pal[0][2], 0);
    }));
  }
  harness::add(harness::keys("k"));
  rt::srand(seed);
  harness::run([&] { d(s); });
  return out;
}

TEST(Walks, UnitStepsWrapAtAllFourEdges) {
  for (Display d : {rwalk1, rwalk2}) {
    int wraps[4] = {};  // right edge to 0, left edge to 319, bottom to 0, top to 199
    for (std::uint16_t seed = 1; seed <= 8; ++seed) {
      const auto t = trace(d, 60000, seed);
      const std::int16_t ilo = t.front().ilo;
      for (std::size_t i = 1; i < t.size(); ++i) {
        const state &p = t[i - 1], &q = t[i];
        ASSERT_EQ(q.ilo, ilo);
        ASSERT_TRUE(q.ix >= 0 && q.ix <= 319 && q.iy >= 0 && q.iy <= 199);
        const int dx = q.ix - p.ix, dy = q.iy - p.iy;
        const bool wx = (p.ix == 319 && q.ix == 0) || (p.ix == 0 && q.ix == 319);
        const bool wy = (p.iy == 199 && q.iy == 0) || (p.iy == 0 && q.iy == 199);
        if (wx) ++wraps[p.ix == 319 ? 0 : 1];
        if (wy) ++wraps[p.iy == 199 ? 2 : 3];
        const int mx = wx ? 1 : std::abs(dx), my = wy ? 1 : std::abs(dy);
        ASSERT_EQ(mx + my, 1) << "pass " << i + 1;
        if (d == rwalk2) {
          ASSERT_EQ(std::abs(q.isx) + std::abs(q.isy), 1);
          ASSERT_FALSE(q.isx == -p.isx && q.isy == -p.isy) << "reversed within one pass";
        } else {
          ASSERT_TRUE(q.iso >= 0 && q.iso <= 3);
        }
      }
      if (d == rwalk1) {
        ASSERT_TRUE(ilo >= 4 && ilo <= 53);
      } else {
        ASSERT_TRUE(ilo >= 3 && ilo <= 152);
      }
    }
    for (int w : wraps) EXPECT_GT(w, 0) << (d == rwalk1 ? "rwalk1" : "rwalk2");
  }
}

TEST(Walks, RandomWalk2TurnsAQuarterByTheDraw) {
  // Every pass of a long run: a draw of 0 turns counter-clockwise on the
  // screen, 1 clockwise, anything else goes straight on; from each of the
  // four headings both turns come up.
  struct Turn {
    int x, y, draw, nx, ny;
  } table[] = {
      {1, 0, 0, 0, -1},  {0, -1, 0, -1, 0}, {-1, 0, 0, 0, 1},  {0, 1, 0, 1, 0},   // right, up, left, down
      {1, 0, 1, 0, 1},   {0, 1, 1, -1, 0},  {-1, 0, 1, 0, -1}, {0, -1, 1, 1, 0},
  };
  int seen[8] = {};
  const auto t = trace(rwalk2, 100000, 17);
  for (std::size_t i = 1; i < t.size(); ++i) {
    const state &p = t[i - 1], &q = t[i];
    if (q.is > 1) {
      ASSERT_TRUE(q.isx == p.isx && q.isy == p.isy) << "pass " << i + 1;
      continue;
    }
    bool found = false;
    for (int k = 0; k < 8; ++k)
      if (table[k].x == p.isx && table[k].y == p.isy && table[k].draw == q.is) {
        ASSERT_EQ(q.isx, table[k].nx) << "pass " << i + 1;
        ASSERT_EQ(q.isy, table[k].ny) << "pass " << i + 1;
        ++seen[k];
        found = true;
      }
    ASSERT_TRUE(found) << "heading " << p.isx << "," << p.isy;
  }
  for (int k = 0; k < 8; ++k) EXPECT_GT(seen[k], 0) << k;
}

TEST(Points, TextureUsesIndices1To255AndDriftsOncePerPass) {
  const auto t = trace(texture, 100000, 11);
  int lo = 255, hi = 0;
  std::int32_t c = handed;
  rt::srand(11);
  for (const state& s : t) {
    lo = std::min<int>(lo, s.ic);
    hi = std::max<int>(hi, s.ic);
    rt::rand(); rt::rand(); rt::rand();  // x, y, index
    c = cdink(c);
    ASSERT_EQ(s.c, c);
  }
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 255);
}

TEST(Points, TwinklesColourAfterOnePass) {
  for (std::int32_t c : {0, 0x3F3F3F, 0x123456 & 0x3F3F3F}) {
    harness::reset({harness::idle(1), harness::keys("k")});
    gfx::_setvideomode(19);
    state s{};
    s.c = c;
    rt::srand(21);
    Lcg g{21};
    g.next(); g.next();
    const int r = g.next() % 64, gg = g.next() % 64, b = g.next() % 64;
    harness::run([&] { twinkle(s); });
    EXPECT_EQ(s.c, r | gg << 8 | b << 16);
    EXPECT_EQ(s.ic, 2);
    EXPECT_EQ(vga::adapter.pal[2][0] | vga::adapter.pal[2][1] << 8 | vga::adapter.pal[2][2] << 16, s.c);
  }
}

TEST(Displays, LongRunsStayOnTheScreenAndOffIndexZero) {
  for (const auto& n : harness::displays) {
    const auto t = trace(n.d, 30000, 5);
    ASSERT_EQ(t.size(), 30000u) << n.name;
    for (const state& s : t) {
      ASSERT_TRUE(s.ic >= 1 && s.ic <= 255) << n.name;
      ASSERT_TRUE(s.ix >= 0 && s.ix <= 319 && s.iy >= 0 && s.iy <= 199) << n.name;
      if (n.d == weave || n.d == scribble) {
        ASSERT_TRUE(s.ixn >= 0 && s.ixn <= 319 && s.iyn >= 0 && s.iyn <= 199) << n.name;
      }
      if (n.d == windows) {
        ASSERT_TRUE(std::abs(s.incx) == 1 && std::abs(s.incy) == 1);
      }
    }
  }
}

}  // namespace
