// The driver's main run in process on the test host: start-up, the menu, the
// line entry and the dispatch, and shutdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "program/driver/lumivex.h"
#include "machine/adapter.h"
#include "machine/font.h"
#include "machine/rt.h"
#include "hosts/shared/input/pointer.h"
#include "tests/support.h"

namespace {

constexpr std::int16_t menu = vga::menumode, display = vga::displaymode, startup = vga::startup;

// The starting colour for a clock reading, then n drift steps, worked out
// here channel by channel from the generator alone: r, g and b drawn in that
// order (each 0 to 63), then each step one draw of 0 to 5 that moves r up,
// r down, g up, g down, b up or b down by one, held within 0 to 63. As the
// palette holds it: r, g, b, one byte each.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

Rgb colour(std::int32_t tnow, int n) {
  rt::srand(static_cast<std::uint16_t>(tnow % 50000));
  Rgb c{};
  c.r = rt::rand() % 64;
  c.g = rt::rand() % 64;
  c.b = rt::rand() % 64;
  for (int i = 0; i < n; ++i) {
    const int draw = rt::rand() % 6;
    int& ch = draw < 2 ? c.r : draw < 4 ? c.g : c.b;
    ch = std::clamp(ch + (draw % 2 ? -1 : 1), 0, 63);
  }
  return c;
}

Rgb entry(const std::vector<std::uint8_t>& pal, int i) {
  return {pal[static_cast<std::size_t>(3 * i)], pal[static_cast<std::size_t>(3 * i + 1)],
          pal[static_cast<std::size_t>(3 * i + 2)]};
}

struct Frame {
  std::int16_t mode = -2;  // -2: never seen
  std::vector<std::uint8_t> px, pal;
  bool operator==(const Frame&) const = default;
};

harness::Step capture(Frame& f) {
  return harness::at([&f] {
    f.mode = vga::adapter.mode;
    f.px.assign(vga::adapter.px, vga::adapter.px + vga::adapter.w * vga::adapter.h);
    f.pal.assign(&vga::adapter.pal[0][0], &vga::adapter.pal[0][0] + 768);
  });
}

int runmain(std::vector<harness::Step> steps, std::int32_t now = 1000) {
  harness::reset(std::move(steps), now);
  return harness::run([] { lumivex_run(); });
}

// The colours above, worked out once more by hand from the generator's
// sequence (214013 and 2531011, the high 15 bits): the start, a few steps,
// a long run that meets both ends of the channels.
TEST(Driver, TheDriftKnownAnswers) {
  struct Case {
    std::int32_t tnow;
    int steps;
    Rgb want;
  } cases[] = {
      {1, 0, {41, 35, 62}},       {4321, 0, {5, 63, 35}},   {4321, 37, {6, 63, 25}},
      {2024, 40, {51, 54, 20}},   {50777, 10, {14, 62, 2}}, {0, 1000, {42, 25, 34}},
  };
  for (const auto& c : cases) EXPECT_EQ(colour(c.tnow, c.steps), c.want) << c.tnow << " " << c.steps;
}

TEST(Driver, MenuTextsPaletteAndDrift) {
  Frame f;
  const int status = runmain({harness::idle(1 + 37), capture(f), harness::keys("0\r")}, 4321);
  EXPECT_EQ(status, -1);  // main returned
  ASSERT_EQ(f.mode, menu);
  const char* texts[] = {"Hit any key to stop display", "Choose lumivex display:", "(0) Exit program",
                         "(1) Shades", "(2) Windows", "(3) Weave", "(4) Scribble", "(5) Random Walk 1",
                         "(6) Random Walk 2", "(7) Texture", "(8) Twinkle", "="};
  for (int row = 0; row < 12; ++row) {
    const std::string t = texts[row];
    for (int col = 0; col < 80; ++col) {
      const auto* g = font::glyph(col < static_cast<int>(t.size()) ? static_cast<unsigned char>(t[col]) : ' ');
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          ASSERT_EQ(f.px[(row * 8 + y) * 640 + col * 8 + x], (g[y] & (0x80 >> x)) ? 7 : 0)
              << "row " << row << " col " << col;
    }
  }
  for (std::size_t i = 12 * 8 * 640; i < f.px.size(); ++i) ASSERT_EQ(f.px[i], 0);
  // The background has drifted 37 steps from the starting colour; text is white.
  EXPECT_EQ(entry(f.pal, 0), colour(4321, 37));
  EXPECT_EQ(entry(f.pal, 7), (Rgb{63, 63, 63}));
}

TEST(Driver, TheSeedDependsOnTheSecondModulo50000) {
  Frame a, b, c;
  runmain({harness::idle(10), capture(a)}, 777);
  runmain({harness::idle(10), capture(b)}, 50777);
  runmain({harness::idle(10), capture(c)}, 778);
  EXPECT_EQ(a, b);
  EXPECT_NE(a.pal, c.pal);
}

// What a typed line leads to, seen some key tests later.
struct Outcome {
  int status;
  std::vector<std::int16_t> modes;
  Frame f;
};

Outcome choose(const std::string& line, int tests = 40) {
  Outcome o;
  o.status = runmain({harness::idle(5), harness::keys(line), harness::idle(tests), capture(o.f), harness::keys("\x03")});
  o.modes = harness::modes();
  return o;
}

TEST(Driver, LinesThatEndTheProgram) {
  for (const char* line : {"\r", "a\r", "word\r", "-0\r", "65536\r", "0\r", " \t0x\r"}) {
    const Outcome o = choose(line);
    EXPECT_EQ(o.status, -1) << line;                   // main returned by itself
    EXPECT_EQ(o.f.mode, -2) << line;                   // nothing after the line ran
    EXPECT_EQ(o.modes, (std::vector<std::int16_t>{menu, display, startup})) << line;
  }
}

TEST(Driver, LinesThatStartADisplay) {
  struct Case {
    const char* line;
    const char* same;  // the plain choice it stands for
  } cases[] = {
      {" 3\r", "3\r"},  {"\t3\r", "3\r"},   {"+2\r", "2\r"},    {"4q\r", "4\r"},
      {"65537\r", "1\r"}, {"000005\r", "5\r"}, {"6\r", "6\r"},  {"7\r", "7\r"}, {"8\r", "8\r"},
      {"1x\b\r", "1\r"},
  };
  for (const auto& c : cases) {
    const Outcome got = choose(c.line), want = choose(c.same);
    EXPECT_EQ(got.status, 130) << c.line;
    ASSERT_EQ(got.f.mode, display) << c.line;
    EXPECT_TRUE(got.f == want.f) << c.line << " draws otherwise than " << c.same;
  }
  // and the eight choices draw eight different pictures (Shades and Windows
  // part at their first turn, after pass 199)
  std::vector<Frame> seen;
  for (char d = '1'; d <= '8'; ++d) {
    const Frame f = choose(std::string(1, d) + "\r", 400).f;
    for (const auto& s : seen) EXPECT_FALSE(f == s) << d;
    seen.push_back(f);
  }
}

// A click or tap on a menu line types what choosing it by hand types, in the
// menu's drift and during the line entry alike, whatever was typed before;
// elsewhere on the menu it types nothing.
TEST(Driver, ATapOnAMenuLineChoosesIt) {
  const picture::Rect r = picture::fit(1000, 700);  // bars beside the picture
  auto keysfor = [&](int row) {
    const int y = r.y + (row * 8 + 4) * r.h / 200;  // the middle of the text row
    const pointer::Keys k = pointer::tap(menu, 640, 200, r, r.x + r.w / 3, y);
    return std::vector<std::uint16_t>(k.k, k.k + k.n);
  };
  for (int choice = 0; choice <= 8; ++choice) {
    const std::vector<std::uint16_t> typed = keysfor(2 + choice);
    ASSERT_EQ(typed.size(), 3u) << choice;
    const Outcome want = choose(std::to_string(choice) + "\r");
    for (const char* before : {"", "4", "123456", "7x"}) {
      Outcome got;
      got.status = runmain({harness::idle(5), harness::keys(before), harness::keyv(typed), harness::idle(40),
                            capture(got.f), harness::keys("\x03")});
      got.modes = harness::modes();
      EXPECT_EQ(got.status, want.status) << choice << " after " << before;
      EXPECT_EQ(got.modes, want.modes) << choice << " after " << before;
      EXPECT_TRUE(got.f == want.f) << choice << " after '" << before << "' draws otherwise than " << choice;
    }
  }
  for (int row : {0, 1, 11, 12, 24}) EXPECT_TRUE(keysfor(row).empty()) << row;
}

TEST(Driver, LinesThatNameNoDisplayBringTheMenuBack) {
  for (const char* line : {"9\r", "-3\r", "100\r", "1234567\r", "12345678\r"}) {
    const Outcome o = choose(line);
    EXPECT_EQ(o.status, 130) << line;
    EXPECT_EQ(o.f.mode, menu) << line;
    // through the display mode and straight back
    EXPECT_EQ(o.modes, (std::vector<std::int16_t>{menu, display, menu})) << line;
  }
}

TEST(Driver, TheRestOfALongLineIsFlushedNotChosen) {
  // "1234567" is read as 123456 (no display); the "7" and the line end are
  // thrown away, so the next line is what is typed next.
  Frame f, ref;
  runmain({harness::idle(3), harness::keys("1234567\r"), harness::idle(3), harness::keys("5\r"), harness::idle(20), capture(f)});
  runmain({harness::idle(3), harness::keys("9\r"), harness::idle(3), harness::keys("5\r"), harness::idle(20), capture(ref)});
  ASSERT_EQ(f.mode, display);
  EXPECT_TRUE(f == ref);
}

TEST(Driver, KeysDuringADisplayNeverReachTheMenuLine) {
  Frame f;
  const int status = runmain({harness::idle(2), harness::keys("1\r"), harness::idle(30), harness::keys("x5\r"),
                              harness::idle(1 + 10), capture(f), harness::keys("\x03")});
  EXPECT_EQ(status, 130);
  EXPECT_EQ(f.mode, menu);  // waiting at the menu, not drawing Random Walk 1
}

TEST(Driver, TheBackgroundGoesOnFromTheColourTheDisplayLeft) {
  // 4 menu drift steps, 30 passes of Shades (one drift each), then 6 more
  // steps on the next menu: 40 steps from the starting colour in all.
  Frame f;
  runmain({harness::idle(1 + 4), harness::keys("1\r"), harness::idle(30), harness::keys("x"), harness::idle(1 + 6), capture(f)},
          2024);
  ASSERT_EQ(f.mode, menu);
  EXPECT_EQ(entry(f.pal, 0), colour(2024, 40));
}

TEST(Driver, TheBackgroundIsBlackWhenTheDisplayModeIsEntered) {
  std::int32_t bg = -1;
  std::int16_t mode = 0;
  runmain({harness::idle(3), harness::keys("7\r"),
           harness::at([&] {
             mode = vga::adapter.mode;
             bg = harness::entry(vga::adapter.pal, 0);
           })});
  EXPECT_EQ(mode, display);
  EXPECT_EQ(bg, 0);
}

TEST(Driver, CtrlZEndsTheInputAndSoTheProgram) {
  // "4" and Ctrl-Z: Scribble runs; back at the menu no line can be read any
  // more, so the choice is 0.
  Frame f;
  const int status = runmain({harness::idle(3), harness::keys("4\x1a"), harness::idle(25), capture(f), harness::keys("x"),
                              harness::idle(1 + 2), harness::keys("9\r")});
  EXPECT_EQ(status, -1);
  EXPECT_EQ(f.mode, display);
  EXPECT_EQ(harness::modes(), (std::vector<std::int16_t>{menu, display, menu, display, startup}));
  // Ctrl-Z on the first line: ich was never filled, and the choice is 0.
  EXPECT_EQ(runmain({harness::idle(3), harness::keys("\x1a")}), -1);
  EXPECT_EQ(harness::modes(), (std::vector<std::int16_t>{menu, display, startup}));
}

TEST(Driver, CtrlCEndsAtOnceWithoutTheShutdown) {
  struct Case {
    const char* where;
    std::vector<harness::Step> steps;
    std::int16_t last;
  };
  std::vector<Case> cases;
  cases.push_back({"menu drift", {harness::idle(3), harness::keys("\x03")}, menu});
  cases.push_back({"line entry", {harness::idle(3), harness::keys("1\x03")}, menu});
  cases.push_back({"display", {harness::idle(3), harness::keys("2\r"), harness::idle(9), harness::keys("\x03")}, display});
  cases.push_back({"discard loop", {harness::idle(3), harness::keys("2\r"), harness::idle(9), harness::keys("a\x03")}, menu});
  for (auto& c : cases) {
    EXPECT_EQ(runmain(std::move(c.steps)), 130) << c.where;
    EXPECT_EQ(harness::modes().back(), c.last) << c.where;  // the start-up mode is not restored
  }
}

}  // namespace
