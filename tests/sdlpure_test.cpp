// The window host's pure parts: key translation, host keys, the 4:3 fit,
// the sharp factors, the pacing shares and the speed setting.
#include <gtest/gtest.h>

#include <SDL2/SDL_keycode.h>

#include "platform/sdlpure.h"
#include "platform/vga.h"

namespace {

constexpr int ext = vga::ext;

// A want of -1 leaves the key to others: printable characters arrive through textkey, and a code
// from here as well would enter them twice. Ctrl with a letter gives its place in the alphabet, so
// c is 3 and z is 26; with Alt held too it gives -1.
TEST(Keys, TranslationTable) {
  struct Case {
    SDL_Keycode sym;
    std::uint16_t mod;
    int want;
  } cases[] = {
      {SDLK_RETURN, 0, 13},           {SDLK_KP_ENTER, KMOD_NUM, 13}, {SDLK_BACKSPACE, 0, 8},
      {SDLK_TAB, 0, 9},               {SDLK_ESCAPE, 0, 27},          {SDLK_a, KMOD_LCTRL, 1},
      {SDLK_c, KMOD_RCTRL, 3},        {SDLK_z, KMOD_LCTRL, 26},      {SDLK_F1, 0, ext | 0x3B},
      {SDLK_F10, 0, ext | 0x44},      {SDLK_F11, 0, ext | 0x85},     {SDLK_F12, 0, ext | 0x86},
      {SDLK_UP, 0, ext | 0x48},       {SDLK_DOWN, 0, ext | 0x50},    {SDLK_LEFT, 0, ext | 0x4B},
      {SDLK_RIGHT, 0, ext | 0x4D},    {SDLK_HOME, 0, ext | 0x47},    {SDLK_END, 0, ext | 0x4F},
      {SDLK_PAGEUP, 0, ext | 0x49},   {SDLK_PAGEDOWN, 0, ext | 0x51}, {SDLK_INSERT, 0, ext | 0x52},
      {SDLK_DELETE, 0, ext | 0x53},   {SDLK_KP_8, 0, ext | 0x48},    {SDLK_KP_5, 0, ext | 0x4C},
      {SDLK_KP_0, 0, ext | 0x52},     {SDLK_KP_PERIOD, 0, ext | 0x53},
      {SDLK_KP_8, KMOD_NUM, -1},      // with Num Lock the digit comes as text
      {SDLK_a, 0, -1},                // printable: text input
      {SDLK_1, KMOD_SHIFT, -1},
      {SDLK_LSHIFT, KMOD_LSHIFT, -1}, // modifiers alone are no key
      {SDLK_LCTRL, KMOD_LCTRL, -1},   {SDLK_RALT, KMOD_RALT, -1},
      {SDLK_CAPSLOCK, 0, -1},         {SDLK_a, KMOD_LCTRL | KMOD_LALT, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(win::pckey(c.sym, c.mod), c.want) << SDL_GetKeyName(c.sym);
}

// Space and tilde are the ends of the accepted range, 0x20 to 0x7E, and 0x7F lies just past it. A
// character outside ASCII is several UTF-8 bytes, and must give one -1 rather than a key for a
// byte of it.
TEST(Keys, TextInputIsPrintableAsciiOnly) {
  EXPECT_EQ(win::textkey("a"), 'a');
  EXPECT_EQ(win::textkey(" "), ' ');
  EXPECT_EQ(win::textkey("~"), '~');
  EXPECT_EQ(win::textkey("\xc3\xa9"), -1);  // é
  EXPECT_EQ(win::textkey("\xe2\x82\xac"), -1);  // €
  EXPECT_EQ(win::textkey("ab"), -1);
  EXPECT_EQ(win::textkey("\x7f"), -1);
}

// Without its modifier a host key gives none and stays available to pckey, where F11 alone is ext
// | 0x85. Ctrl+C is none here too, so that it can reach the program as 3.
TEST(Keys, HostKeysAreKeptByTheHost) {
  using H = win::Hostkey;
  struct Case {
    SDL_Keycode sym;
    std::uint16_t mod;
    H want;
  } cases[] = {
      {SDLK_RETURN, KMOD_LALT, H::fullscreen}, {SDLK_KP_ENTER, KMOD_RALT, H::fullscreen},
      {SDLK_F11, KMOD_LCTRL, H::slower},       {SDLK_F12, KMOD_RCTRL, H::faster},
      {SDLK_F5, KMOD_LCTRL, H::screenshot},    {SDLK_PAUSE, KMOD_LCTRL, H::brk},
      {SDLK_RETURN, 0, H::none},               {SDLK_F11, 0, H::none},
      {SDLK_F5, 0, H::none},                   {SDLK_c, KMOD_LCTRL, H::none},
  };
  for (const auto& c : cases) EXPECT_EQ(win::hostkey(c.sym, c.mod), c.want) << SDL_GetKeyName(c.sym);
}

// The side that limits the picture sets the other, rounded down, and the rest is halved into bars.
// For 1920 x 1080 the height limits: 1080 * 4 / 3 = 1440 wide, with (1920 - 1440) / 2 = 240 at the
// left. For 321 x 240 the spare column halves to 0, so x stays 0.
TEST(Fit, FourByThreeCentredWithBars) {
  struct Case {
    int ww, wh;
    win::Rect want;
  } cases[] = {
      {640, 480, {0, 0, 640, 480}},       {1920, 1080, {240, 0, 1440, 1080}},
      {1280, 1024, {0, 32, 1280, 960}},   {800, 800, {0, 100, 800, 600}},
      {1, 1, {0, 0, 1, 0}},               {0, 100, {0, 0, 0, 0}},
      {2560, 1440, {320, 0, 1920, 1440}}, {321, 240, {0, 0, 320, 240}},
  };
  for (const auto& c : cases) EXPECT_EQ(win::fit(c.ww, c.wh), c.want) << c.ww << "x" << c.wh;
}

TEST(Fit, SharpFactorsCoverTheTarget) {
  struct Case {
    int w, h;
    win::Rect t;
    // The smallest whole factors that make the source at least as large as the target, each axis
    // by itself: 720 / 200 = 3.6 gives 4, 960 / 640 = 1.5 gives 2, and 100 / 320 still gives 1.
    int kx, ky;
  } cases[] = {
      {320, 200, {0, 0, 960, 720}, 3, 4},    {640, 200, {0, 0, 960, 720}, 2, 4},
      {320, 200, {0, 0, 1440, 1080}, 5, 6},  {320, 200, {0, 0, 320, 240}, 1, 2},
      {320, 200, {0, 0, 100, 75}, 1, 1},     {640, 200, {0, 0, 1280, 960}, 2, 5},
  };
  for (const auto& c : cases) {
    const auto k = win::sharp(c.w, c.h, c.t);
    EXPECT_EQ(k.kx, c.kx) << c.w << " to " << c.t.w;
    EXPECT_EQ(k.ky, c.ky) << c.h << " to " << c.t.h;
  }
}

TEST(Pacing, TestsDueByTheClock) {
  struct Case {
    std::uint64_t ticks, freq;
    // want is ticks * speed / freq rounded down: 3 * 5 / 2 = 7.5 gives 7. In the year-long row the
    // product is about 3.2e25, far beyond 64 bits, though the quotient fits.
    std::int64_t speed, want;
  } cases[] = {
      {0, 1000000000, 1000, 0},           {1000000000, 1000000000, 1000, 1000},
      {16666666, 1000000000, 1000, 16},   {16666667, 1000000000, 1000, 16},
      {999999, 1000000000, 1000, 0},      {1000000, 1000000000, 1000, 1},
      {1000000000, 1000000000, 1, 1},     {999999999, 1000000000, 1, 0},
      // a year of nanoseconds at the top speed does not overflow
      {31536000000000000ULL, 1000000000, 1000000000, 31536000000000000LL},
      {3, 2, 5, 7},
  };
  for (const auto& c : cases) EXPECT_EQ(win::due(c.ticks, c.freq, c.speed), c.want) << c.ticks;
  // granted frame by frame, the sums never drift from the clock
  for (std::int64_t speed : {1LL, 250LL, 1000LL, 4000LL, 1000000000LL}) {
    std::int64_t given = 0;
    const std::uint64_t freq = 1000000000, frame = 16683350;  // 59.94 Hz
    // Each grant is the total due so far less what was already given, so a fraction cut off in one
    // frame is made up in a later one. At speed 1000, a flat 16 a frame would reach only 9600
    // after 600 frames, where the clock says 10010.
    for (std::uint64_t n = 1; n <= 600; ++n) given += win::due(n * frame, freq, speed) - given;
    EXPECT_EQ(given, win::due(600 * frame, freq, speed));
    EXPECT_NEAR(static_cast<double>(given), 600 * 0.01668335 * static_cast<double>(speed), 1.0);
  }
}

TEST(Pacing, SpeedKeysAndSetting) {
  // Halving rounds down but stops at 1, short of the 0 that parsespeed returns for max. Doubling
  // stops at 1000000000, so 600000000 does not become 1200000000.
  EXPECT_EQ(win::halve(1000), 500);
  EXPECT_EQ(win::halve(1), 1);
  EXPECT_EQ(win::halve(3), 1);
  EXPECT_EQ(win::twice(1000), 2000);
  EXPECT_EQ(win::twice(600000000), 1000000000);
  EXPECT_EQ(win::twice(1000000000), 1000000000);
  struct Case {
    const char* s;
    // 0 means max and -1 means refused, so the text "0" has to be refused as well. The last row
    // does not fit in 64 bits and must not wrap round to a valid speed.
    std::int64_t want;
  } cases[] = {{"1000", 1000}, {"1", 1}, {"1000000000", 1000000000}, {"max", 0},
               {"0", -1},      {"", -1}, {"1000000001", -1},         {"-5", -1},
               {"12x", -1},    {"MAX", -1}, {"99999999999999999999999", -1}};
  for (const auto& c : cases) EXPECT_EQ(win::parsespeed(c.s), c.want) << c.s;
  EXPECT_EQ(win::parsespeed(nullptr), -1);
}

}  // namespace

namespace {

TEST(Scale, AxesOfTheSoftwarePath) {
  // For output pixel u, a and b are the source pixels it draws on and w is the blend between them,
  // from 0 to 256; 0 means no blending.
  const auto same = win::axis(320, 1, 320);
  for (int u = 0; u < 320; ++u) {
    EXPECT_EQ(same.a[u], u);
    EXPECT_EQ(same.w[u], 0);
  }
  const auto whole = win::axis(320, 3, 960);  // an exact multiple: no blending at all
  for (int u = 0; u < 960; ++u) {
    EXPECT_EQ(whole.a[u], u / 3);
    EXPECT_EQ(whole.w[u], 0);
  }
  struct Case {
    int src, k, out;
  } cases[] = {{200, 4, 720}, {320, 5, 1440}, {200, 6, 1080}, {640, 2, 1280}, {200, 2, 240}, {320, 1, 100}};
  for (const auto& c : cases) {
    const auto ax = win::axis(c.src, c.k, c.out);
    ASSERT_EQ(static_cast<int>(ax.a.size()), c.out);
    int blended = 0;
    for (int u = 0; u < c.out; ++u) {
      ASSERT_TRUE(ax.a[u] >= 0 && ax.b[u] < c.src);
      ASSERT_TRUE(ax.b[u] == ax.a[u] || ax.b[u] == ax.a[u] + 1);
      ASSERT_TRUE(ax.w[u] >= 0 && ax.w[u] <= 256);
      if (u) {
        ASSERT_GE(ax.a[u], ax.a[u - 1]);
      }
      blended += ax.w[u] != 0;
    }
    if (c.out >= c.src) {  // scaling up reaches both edges
      EXPECT_EQ(ax.a.front(), 0);
      EXPECT_EQ(ax.b.back(), c.src - 1);
    }
    // sharp: at most one blended pixel per source boundary when scaling up
    if (c.out >= c.src) {
      // Enlarging 320 pixels leaves 319 boundaries between them, so at most 319 of the 1440 output
      // pixels may be blended.
      EXPECT_LE(blended, c.src - 1) << c.src << " to " << c.out;
    }
  }
}

TEST(Scale, SharpScaleKeepsColoursAwayFromEdges) {
  static vga::Adapter a;
  a.w = 320;
  a.h = 200;
  a.ncolors = 256;
  a.pal[1][0] = 63;  // red
  a.pal[2][2] = 63;  // blue
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) a.px[y * 320 + x] = static_cast<std::uint8_t>(x < 160 ? 1 : 2);
  // The scale is 2.5 each way, so the colour change at source column 160 falls at output column
  // 400. Columns 100 and 700 sample source columns 40 and 280, well inside the red and the blue.
  const auto ax = win::axis(320, 3, 800), ay = win::axis(200, 3, 600);
  std::vector<std::uint32_t> rgb(320 * 200), out(800 * 600);
  win::sharpscale(a, ax, ay, rgb.data(), out.data(), 800 * 4);
  EXPECT_EQ(out[300 * 800 + 100], 0xFFFF0000u);
  EXPECT_EQ(out[300 * 800 + 700], 0xFF0000FFu);
  int mixed = 0;
  for (int u = 0; u < 800; ++u) {
    const auto p = out[300 * 800 + u];
    mixed += p != 0xFFFF0000u && p != 0xFF0000FFu;
  }
  EXPECT_LE(mixed, 1);  // one pixel at the boundary at most
}

}  // namespace
