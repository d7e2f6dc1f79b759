// The window host's parts that need no window: key translation, host keys,
// the 4:3 fit, the sharp factors, the scale, the settings and where they
// come from, the remembered choices, the pictures' folder and the saver.
#include <gtest/gtest.h>

#include <SDL2/SDL_keycode.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hosts/shared/input/pointer.h"
#include "hosts/window/folder.h"
#include "hosts/window/keys.h"
#include "hosts/window/remember.h"
#include "hosts/window/saver.h"
#include "hosts/window/scale.h"
#include "hosts/window/settings.h"
#include "machine/frame.h"
#include "tests/scratch.h"

namespace {

constexpr int ext = vga::ext;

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
  for (const auto& c : cases) EXPECT_EQ(window::pckey(c.sym, c.mod), c.want) << SDL_GetKeyName(c.sym);
}

TEST(Keys, TextInputIsPrintableAsciiOnly) {
  EXPECT_EQ(window::textkey("a"), 'a');
  EXPECT_EQ(window::textkey(" "), ' ');
  EXPECT_EQ(window::textkey("~"), '~');
  EXPECT_EQ(window::textkey("\xc3\xa9"), -1);  // é
  EXPECT_EQ(window::textkey("\xe2\x82\xac"), -1);  // €
  EXPECT_EQ(window::textkey("ab"), -1);
  EXPECT_EQ(window::textkey("\x7f"), -1);
}

TEST(Keys, HostKeysAreKeptByTheHost) {
  using H = window::Hostkey;
  struct Case {
    SDL_Keycode sym;
    std::uint16_t mod;
    H want;
  } cases[] = {
      {SDLK_RETURN, KMOD_LALT, H::fullscreen}, {SDLK_KP_ENTER, KMOD_RALT, H::fullscreen},
      {SDLK_F11, KMOD_LCTRL, H::slower},       {SDLK_F12, KMOD_RCTRL, H::faster},
      {SDLK_F5, KMOD_LCTRL, H::screenshot},    {SDLK_PAUSE, KMOD_LCTRL, H::brk},
      {SDLK_F5, KMOD_LCTRL | KMOD_LSHIFT, H::record}, {SDLK_F5, KMOD_RCTRL | KMOD_RSHIFT, H::record},
      {SDLK_F5, KMOD_LSHIFT, H::none},
      {SDLK_RETURN, 0, H::none},               {SDLK_F11, 0, H::none},
      {SDLK_F5, 0, H::none},                   {SDLK_c, KMOD_LCTRL, H::none},
      {SDLK_F1, 0, H::help},                   {SDLK_F1, KMOD_NUM, H::help},
      {SDLK_F1, KMOD_LSHIFT, H::none},         {SDLK_F1, KMOD_LCTRL, H::none},
      {SDLK_PAUSE, 0, H::pause},               {SDLK_PAUSE, KMOD_LSHIFT, H::pause},
  };
  for (const auto& c : cases) EXPECT_EQ(window::hostkey(c.sym, c.mod), c.want) << SDL_GetKeyName(c.sym);
}

TEST(Fit, FourByThreeCentredWithBars) {
  struct Case {
    int ww, wh;
    window::Rect want;
  } cases[] = {
      {640, 480, {0, 0, 640, 480}},       {1920, 1080, {240, 0, 1440, 1080}},
      {1280, 1024, {0, 32, 1280, 960}},   {800, 800, {0, 100, 800, 600}},
      {1, 1, {0, 0, 1, 0}},               {0, 100, {0, 0, 0, 0}},
      {2560, 1440, {320, 0, 1920, 1440}}, {321, 240, {0, 0, 320, 240}},
  };
  for (const auto& c : cases) EXPECT_EQ(window::fit(c.ww, c.wh), c.want) << c.ww << "x" << c.wh;
}

TEST(Pointer, WhatAClickOrATapTypes) {
  const window::Rect r{240, 0, 1440, 1080};  // a 1920 x 1080 screen, bars at the sides
  struct Case {
    int mode, x, y;
    std::vector<std::uint16_t> want;
  } cases[] = {
      // the menu: rows of 8 of its 200 lines, 5.4 pixels each here
      {vga::menumode, 300, 0, {}},                        // "Hit any key to stop display"
      {vga::menumode, 300, 86, {}},                       // "Choose lumivex display:", its last pixel row
      {vga::menumode, 300, 87, {27, '0', 13}},            // "(0) Exit program", its first
      {vga::menumode, 1679, 100, {27, '0', 13}},          // the row's far right, past its text
      {vga::menumode, 300, 10 * 43 + 20, {27, '8', 13}},  // "(8) Twinkle" (row 10)
      {vga::menumode, 300, 11 * 43 + 20, {}},             // the prompt "="
      {vga::menumode, 300, 1079, {}},                     // the empty rows below
      {vga::menumode, 239, 100, {}},                      // the bar beside "(0)"
      {vga::menumode, 1680, 100, {}},                     // the other bar
      // a display: anywhere, bars too, one key
      {vga::displaymode, 300, 100, {' '}}, {vga::displaymode, 0, 0, {' '}}, {vga::displaymode, 1919, 1079, {' '}},
      // no screen of the program's yet
      {vga::startup, 300, 100, {}},
  };
  for (const auto& c : cases) {
    const int w = c.mode == vga::menumode ? 640 : 320;
    const pointer::Keys k = pointer::tap(c.mode, w, 200, r, c.x, c.y);
    EXPECT_EQ(std::vector<std::uint16_t>(k.k, k.k + k.n), c.want) << c.mode << " at " << c.x << "," << c.y;
  }
  // the rows between: every choice under its own row
  for (int row = 0; row < 25; ++row) EXPECT_EQ(pointer::choiceat(row), row >= 2 && row <= 10 ? row - 2 : -1) << row;
}

TEST(Fit, ANewWindowIsWhollyOnTheScreen) {
  struct Case {
    window::Rect usable, want;
  } cases[] = {
      {{0, 0, 1920, 1080}, {320, 60, 1280, 960}},  // the largest multiple that leaves a tenth free
      {{0, 0, 1024, 768}, {192, 144, 640, 480}},
      {{0, 27, 1366, 741}, {363, 157, 640, 480}},  // below a panel
      {{0, 0, 320, 240}, {0, 0, 320, 240}},        // too small for 320 x 240 with room: the largest 4:3
      {{0, 0, 100, 100}, {0, 12, 100, 75}},
      {{50, 20, 1, 1}, {50, 20, 1, 1}},
  };
  for (const auto& c : cases) {
    const window::Rect r = window::place(c.usable);
    EXPECT_EQ(r, c.want) << c.usable.w << "x" << c.usable.h;
    EXPECT_TRUE(r.x >= c.usable.x && r.y >= c.usable.y && r.x + r.w <= c.usable.x + c.usable.w &&
                r.y + r.h <= c.usable.y + c.usable.h)
        << c.usable.w << "x" << c.usable.h;
  }
}

TEST(Fit, SharpFactorsCoverTheTarget) {
  struct Case {
    int w, h;
    window::Rect t;
    int kx, ky;
  } cases[] = {
      {320, 200, {0, 0, 960, 720}, 3, 4},    {640, 200, {0, 0, 960, 720}, 2, 4},
      {320, 200, {0, 0, 1440, 1080}, 5, 6},  {320, 200, {0, 0, 320, 240}, 1, 2},
      {320, 200, {0, 0, 100, 75}, 1, 1},     {640, 200, {0, 0, 1280, 960}, 2, 5},
  };
  for (const auto& c : cases) {
    const auto k = window::sharp(c.w, c.h, c.t);
    EXPECT_EQ(k.kx, c.kx) << c.w << " to " << c.t.w;
    EXPECT_EQ(k.ky, c.ky) << c.h << " to " << c.t.h;
  }
}

}  // namespace

namespace {

TEST(Scale, AxesOfTheSoftwarePath) {
  const auto same = window::axis(320, 1, 320);
  for (int u = 0; u < 320; ++u) {
    EXPECT_EQ(same.a[u], u);
    EXPECT_EQ(same.w[u], 0);
  }
  const auto whole = window::axis(320, 3, 960);  // an exact multiple: no blending at all
  for (int u = 0; u < 960; ++u) {
    EXPECT_EQ(whole.a[u], u / 3);
    EXPECT_EQ(whole.w[u], 0);
  }
  struct Case {
    int src, k, out;
  } cases[] = {{200, 4, 720}, {320, 5, 1440}, {200, 6, 1080}, {640, 2, 1280}, {200, 2, 240}, {320, 1, 100}};
  for (const auto& c : cases) {
    const auto ax = window::axis(c.src, c.k, c.out);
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
      EXPECT_LE(blended, c.src - 1) << c.src << " to " << c.out;
    }
  }
}

TEST(Scale, SharpScaleKeepsColoursAwayFromEdges) {
  static vga::Frame a;
  a.w = 320;
  a.h = 200;
  a.ncolors = 256;
  a.pal[1][0] = 63;  // red
  a.pal[2][2] = 63;  // blue
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) a.px[y * 320 + x] = static_cast<std::uint8_t>(x < 160 ? 1 : 2);
  const auto ax = window::axis(320, 3, 800), ay = window::axis(200, 3, 600);
  std::vector<std::uint32_t> rgb(320 * 200), out(800 * 600);
  window::convert(a, rgb.data(), 320 * 4);
  window::sharpscale(rgb.data(), 320, ax, ay, out.data(), 800 * 4);
  EXPECT_EQ(out[300 * 800 + 100], 0xFFFF0000u);
  EXPECT_EQ(out[300 * 800 + 700], 0xFF0000FFu);
  int mixed = 0;
  for (int u = 0; u < 800; ++u) {
    const auto p = out[300 * 800 + u];
    mixed += p != 0xFFFF0000u && p != 0xFF0000FFu;
  }
  EXPECT_LE(mixed, 1);  // one pixel at the boundary at most
}

// The planned scale gives exactly the pixels of the per-pixel one, for the
// window sizes people use, a 4K screen, odd and tiny sizes, in both modes.
TEST(Scale, PlannedScaleGivesThePixelsOfThePerPixelOne) {
  struct Case {
    int w, h;      // the mode's screen
    int ow, oh;    // the picture's size
  } cases[] = {
      {320, 200, 1440, 1080}, {640, 200, 1440, 1080}, {320, 200, 2880, 2160}, {640, 200, 2880, 2160},
      {320, 200, 1280, 960},  {640, 200, 1280, 960},  {320, 200, 960, 720},   {640, 200, 960, 720},
      {320, 200, 1024, 768},  {640, 200, 640, 480},   {320, 200, 1001, 751},  {640, 200, 997, 748},
      {320, 200, 333, 250},   {640, 200, 321, 241},   {320, 200, 100, 75},    {640, 200, 7, 5},
      {320, 200, 1, 1},       {320, 200, 320, 200},   {640, 200, 640, 200},   {320, 200, 2133, 1600},
  };
  std::vector<std::uint32_t> rgb(640 * 200);
  std::uint32_t g = 12345;
  for (auto& p : rgb) p = g = g * 1664525u + 1013904223u;  // any 32 bits, alpha too
  for (const auto& c : cases) {
    const window::Factors k = window::sharp(c.w, c.h, {0, 0, c.ow, c.oh});
    const auto ax = window::axis(c.w, k.kx, c.ow), ay = window::axis(c.h, k.ky, c.oh);
    // a pitch wider than the picture, as a window's surface has beside it
    const int pitch = (c.ow + 3) * 4;
    std::vector<std::uint32_t> want(static_cast<std::size_t>(pitch / 4 * c.oh), 0x12345678u), got(want);
    window::sharpscale(rgb.data(), c.w, ax, ay, want.data(), pitch);
    window::Sharp s(c.w, c.h, ax, ay);
    ASSERT_EQ(s.outw(), c.ow);
    ASSERT_EQ(s.outh(), c.oh);
    s(rgb.data(), got.data(), pitch);
    EXPECT_TRUE(want == got) << c.w << "x" << c.h << " to " << c.ow << "x" << c.oh;
    // and again with a picture of another frame: nothing is kept from the last
    std::vector<std::uint32_t> other(rgb.rbegin(), rgb.rend());
    window::sharpscale(other.data(), c.w, ax, ay, want.data(), pitch);
    s(other.data(), got.data(), pitch);
    EXPECT_TRUE(want == got) << c.w << "x" << c.h << " to " << c.ow << "x" << c.oh << ", second frame";
    // the distinct rows alone, each output row taken from the one it names
    // (as the X server repeats them): the same picture, and fewer rows
    ASSERT_EQ(s.rowof().size(), static_cast<std::size_t>(c.oh));
    std::vector<std::uint32_t> rows(static_cast<std::size_t>(pitch / 4 * s.distinct()), 0x9abcdef0u);
    s.distinctrows(other.data(), rows.data(), pitch);
    std::vector<std::uint32_t> put(want.size(), 0x12345678u);
    for (int v = 0; v < c.oh; ++v) {
      const int j = s.rowof()[static_cast<std::size_t>(v)];
      ASSERT_TRUE(j >= 0 && j < s.distinct() && (v == 0 || j >= s.rowof()[static_cast<std::size_t>(v - 1)]));
      std::copy_n(rows.begin() + j * pitch / 4, c.ow, put.begin() + v * pitch / 4);
    }
    EXPECT_TRUE(want == put) << c.w << "x" << c.h << " to " << c.ow << "x" << c.oh << ", distinct rows";
    if (c.oh >= 3 * c.h) {
      EXPECT_LT(s.distinct(), c.oh) << c.w << "x" << c.h << " to " << c.ow << "x" << c.oh;
    }
  }
}

// Planned again in place, as the window does at every switch between the
// menu's mode and a display's and at every new size: after any other plan,
// larger or smaller, the pixels and rows of a plan made anew, and axes made
// into storage that held others are the axes made anew.
TEST(Scale, APlanMadeAgainInPlaceKeepsNothingOfTheLast) {
  struct Case {
    int w, h, ow, oh;
  } cases[] = {{640, 200, 1440, 1080}, {320, 200, 1440, 1080}, {640, 200, 1440, 1080}, {320, 200, 2880, 2160},
               {640, 200, 7, 5},       {320, 200, 1001, 751},  {640, 200, 960, 720},   {320, 200, 1, 1},
               {320, 200, 960, 720}};
  std::vector<std::uint32_t> rgb(640 * 200);
  std::uint32_t g = 777;
  for (auto& p : rgb) p = g = g * 1664525u + 1013904223u;
  window::Sharp again;
  window::Axis ax, ay;
  for (const auto& c : cases) {
    const window::Factors k = window::sharp(c.w, c.h, {0, 0, c.ow, c.oh});
    const auto fax = window::axis(c.w, k.kx, c.ow, 640), fay = window::axis(c.h, k.ky, c.oh, 200);
    window::axis(c.w, k.kx, c.ow, 640, ax);
    window::axis(c.h, k.ky, c.oh, 200, ay);
    ASSERT_TRUE(ax.a == fax.a && ax.b == fax.b && ax.w == fax.w) << c.w << " to " << c.ow;
    ASSERT_TRUE(ay.a == fay.a && ay.b == fay.b && ay.w == fay.w) << c.h << " to " << c.oh;
    window::Sharp fresh(640, 200, fax, fay);
    again.plan(640, 200, ax, ay);
    ASSERT_EQ(again.outw(), c.ow);
    ASSERT_EQ(again.outh(), c.oh);
    ASSERT_EQ(again.distinct(), fresh.distinct());
    ASSERT_TRUE(again.rowof() == fresh.rowof());
    const int pitch = (c.ow + 1) * 4;
    std::vector<std::uint32_t> want(static_cast<std::size_t>(pitch / 4 * c.oh), 0x12345678u), got(want);
    window::sharpscale(rgb.data(), 640, fax, fay, want.data(), pitch);
    again(rgb.data(), got.data(), pitch);
    EXPECT_TRUE(want == got) << c.w << "x" << c.h << " to " << c.ow << "x" << c.oh;
    std::vector<std::uint32_t> rows(static_cast<std::size_t>(pitch / 4 * fresh.distinct()), 0), rows2(rows);
    fresh.distinctrows(rgb.data(), rows.data(), pitch);
    again.distinctrows(rgb.data(), rows2.data(), pitch);
    EXPECT_TRUE(rows == rows2) << c.w << "x" << c.h << " to " << c.ow << "x" << c.oh << ", distinct rows";
  }
}

// The notice's overlay: transparent leaves the picture, opaque replaces it,
// between the two darkens toward the source, k times the size, clipped.
TEST(Scale, OverlayBlendsScalesAndClips) {
  const std::uint32_t src[2 * 1] = {0x00FFFFFFu, 0xFFFFFFFFu};  // transparent, opaque white
  struct Case {
    int k, x, y, ow, oh;
  } cases[] = {{1, 0, 0, 8, 4}, {3, 1, 1, 8, 4}, {2, 6, 2, 8, 4}, {2, -3, -1, 8, 4}};
  for (const auto& c : cases) {
    std::vector<std::uint32_t> out(static_cast<std::size_t>(c.ow * c.oh), 0xFF806040u);
    window::overlay(src, 2, 1, c.k, out.data(), c.ow * 4, c.x, c.y, c.ow, c.oh);
    for (int v = 0; v < c.oh; ++v)
      for (int u = 0; u < c.ow; ++u) {
        const bool in = u >= c.x && u < c.x + 2 * c.k && v >= c.y && v < c.y + c.k;
        const bool white = in && (u - c.x) / c.k == 1;
        EXPECT_EQ(out[static_cast<std::size_t>(v * c.ow + u)], white ? 0xFFFFFFFFu : 0xFF806040u)
            << "k " << c.k << " at " << u << "," << v;
      }
  }
  // half-transparent black over a colour: each channel darker, none lighter, black stays black
  const std::uint32_t shade = 0xB0000000u;
  for (std::uint32_t d : {0xFF000000u, 0xFFFFFFFFu, 0xFF806040u, 0xFF01FE7Fu}) {
    std::uint32_t o = d;
    window::overlay(&shade, 1, 1, 1, &o, 4, 0, 0, 1, 1);
    for (int sh = 0; sh < 24; sh += 8) {
      const std::uint32_t dc = d >> sh & 0xFF, oc = o >> sh & 0xFF;
      EXPECT_LE(oc, dc) << std::hex << d;
      EXPECT_LT(oc, dc / 2 + 1) << std::hex << d;  // 0xB0 of 0xFF is more than half
    }
  }
}

}  // namespace

namespace {

// lumivex's command line read over the defaults, for the tables below: the
// settings it leaves and its words joined (for the messages). What it asks
// for is checked against action, and a bad one's message, one line, against
// the words it must hold.
struct Parsed {
  window::Settings s;
  std::string line;
};
Parsed parse(const std::vector<const char*>& args, window::Action action, const char* says) {
  std::vector<const char*> argv{"lumivex"};
  argv.insert(argv.end(), args.begin(), args.end());
  Parsed p;
  for (auto a : args) p.line += std::string(a) + " ";
  std::string err;
  EXPECT_EQ(window::fromargs(static_cast<int>(argv.size()), argv.data(), p.s, err), action) << p.line << err;
  if (action == window::Action::bad) {
    EXPECT_NE(err.find(says), std::string::npos) << p.line << ": " << err;
    EXPECT_EQ(err.find('\n'), std::string::npos) << err;
  }
  return p;
}

// The command line over the defaults: what it asks for, the settings it
// leaves, and for a bad one the words its message must hold.
TEST(Settings, CommandLine) {
  struct Case {
    std::vector<const char*> args;
    window::Action action;
    std::int64_t speed;
    bool windowed, stats, guard;
    int display;
    const char* says;  // for bad ones
  } cases[] = {
      {{}, window::Action::run, 1000, false, false, true, 0, ""},
      {{"--speed", "250"}, window::Action::run, 250, false, false, true, 0, ""},
      {{"--speed=max"}, window::Action::run, 0, false, false, true, 0, ""},
      {{"--window", "--stats"}, window::Action::run, 1000, true, true, true, 0, ""},
      {{"--window", "--fullscreen"}, window::Action::run, 1000, false, false, true, 0, ""},
      {{"--display", "3"}, window::Action::run, 1000, false, false, true, 3, ""},
      {{"--display=Random-Walk-2"}, window::Action::run, 1000, false, false, true, 6, ""},
      {{"--display", "twinkle"}, window::Action::run, 1000, false, false, true, 8, ""},
      {{"--flash-guard=off"}, window::Action::run, 1000, false, false, false, 0, ""},
      {{"--flash-guard", "off", "--flash-guard", "on"}, window::Action::run, 1000, false, false, true, 0, ""},
      {{"--flash-guard=1"}, window::Action::run, 1000, false, false, true, 0, ""},
      {{"--flash-guard", "No"}, window::Action::run, 1000, false, false, false, 0, ""},
      {{"--flash-guard=FALSE"}, window::Action::run, 1000, false, false, false, 0, ""},
      {{"--flash-guard", "maybe"}, window::Action::bad, 1000, false, false, true, 0, "not 'maybe'"},
      {{"--help"}, window::Action::help, 1000, false, false, true, 0, ""},
      {{"-h", "--bogus"}, window::Action::help, 1000, false, false, true, 0, ""},
      {{"--version"}, window::Action::version, 1000, false, false, true, 0, ""},
      {{"--speed", "0"}, window::Action::bad, 1000, false, false, true, 0, "--speed takes a number"},
      {{"--speed", "fast"}, window::Action::bad, 1000, false, false, true, 0, "not 'fast'"},
      {{"--speed"}, window::Action::bad, 1000, false, false, true, 0, "--speed needs a value"},
      {{"--display", "0"}, window::Action::bad, 1000, false, false, true, 0, "--display takes 1 to 8"},
      {{"--display", "menu"}, window::Action::bad, 1000, false, false, true, 0, "--display takes"},
      {{"--display", "9"}, window::Action::bad, 1000, false, false, true, 0, "not '9'"},
      {{"--flash-guard=maybe"}, window::Action::bad, 1000, false, false, true, 0, "--flash-guard takes on or off"},
      {{"--window=1"}, window::Action::bad, 1000, false, false, true, 0, "--window takes no value"},
      {{"--bogus"}, window::Action::bad, 1000, false, false, true, 0, "unknown option --bogus"},
      {{"weave"}, window::Action::bad, 1000, false, false, true, 0, "unexpected argument weave"},
      // the speed in steps of the keys from normal
      {{"--speed-steps", "2"}, window::Action::run, 4000, false, false, true, 0, ""},
      {{"--speed-steps=-3"}, window::Action::run, 125, false, false, true, 0, ""},
      {{"--speed-steps", "+20"}, window::Action::run, 1000000000, false, false, true, 0, ""},
      {{"--speed-steps", "-10"}, window::Action::run, 1, false, false, true, 0, ""},
      {{"--speed", "max", "--speed-steps", "0"}, window::Action::run, 1000, false, false, true, 0, ""},
      {{"--speed-steps", "21"}, window::Action::bad, 1000, false, false, true, 0, "--speed-steps takes a number of speed steps from -10 to 20, not '21'"},
      {{"--speed-steps", "-11"}, window::Action::bad, 1000, false, false, true, 0, "not '-11'"},
      {{"--speed-steps", "1.5"}, window::Action::bad, 1000, false, false, true, 0, "not '1.5'"},
      {{"--speed-steps", "--"}, window::Action::bad, 1000, false, false, true, 0, "not '--'"},
      // an empty value is the default: an option undoes what the file says
      {{"--speed", "250", "--speed="}, window::Action::run, 1000, false, false, true, 0, ""},
      {{"--speed", "250", "--speed", ""}, window::Action::run, 1000, false, false, true, 0, ""},
      {{"--display", "weave", "--display="}, window::Action::run, 1000, false, false, true, 0, ""},
      {{"--flash-guard=off", "--flash-guard="}, window::Action::run, 1000, false, false, true, 0, ""},
      // what else it asks for: the settings listed, the remembered forgotten
      {{"--settings", "--speed", "20"}, window::Action::settings, 20, false, false, true, 0, ""},
      {{"--forget"}, window::Action::forget, 1000, false, false, true, 0, ""},
      {{"--settings", "--help"}, window::Action::help, 1000, false, false, true, 0, ""},
      {{"--settings=yes"}, window::Action::bad, 1000, false, false, true, 0, "--settings takes no value"},
      {{"--settings", "--bogus"}, window::Action::bad, 1000, false, false, true, 0, "unknown option --bogus"},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.args, c.action, c.says);
    if (c.action == window::Action::bad) continue;
    const window::Settings& s = p.s;
    const std::string& line = p.line;
    EXPECT_EQ(s.speed, c.speed) << line;
    EXPECT_EQ(s.windowed, c.windowed) << line;
    EXPECT_EQ(s.stats, c.stats) << line;
    EXPECT_EQ(s.guard, c.guard) << line;
    EXPECT_EQ(s.display, c.display) << line;
  }
}

// The environment: an empty variable is its default; a malformed one is
// named in the message.
TEST(Settings, Environment) {
  const char* names[] = {"LUMIVEX_SPEED", "LUMIVEX_WINDOW", "LUMIVEX_STATS", "LUMIVEX_FLASH_GUARD", "LUMIVEX_DISPLAY"};
  struct Case {
    const char* values[5];
    bool ok;
    std::int64_t speed;
    bool windowed, stats, guard;
    int display;
  } cases[] = {
      {{nullptr, nullptr, nullptr, nullptr, nullptr}, true, 1000, false, false, true, 0},
      {{"", "", "", "", ""}, true, 1000, false, false, true, 0},
      {{"max", "1", "yes", "0", "weave"}, true, 0, true, true, false, 3},
      {{"20", "0", "off", "on", "8"}, true, 20, false, false, true, 8},
      {{"20", "ON", "True", "1", "random walk 1"}, true, 20, true, true, true, 5},
      {{"fast", nullptr, nullptr, nullptr, nullptr}, false, 0, false, false, false, 0},
      {{nullptr, "2", nullptr, nullptr, nullptr}, false, 0, false, false, false, 0},
      {{nullptr, nullptr, nullptr, "maybe", nullptr}, false, 0, false, false, false, 0},
      {{nullptr, nullptr, nullptr, nullptr, "0"}, false, 0, false, false, false, 0},
  };
  for (const auto& c : cases) {
    int bad = -1;
    for (int i = 0; i < 5; ++i) {
      if (c.values[i]) setenv(names[i], c.values[i], 1);
      else unsetenv(names[i]);
      if (!c.ok && c.values[i]) bad = i;
    }
    window::Settings s;
    std::string err;
    const bool ok = window::fromenv(s, err);
    EXPECT_EQ(ok, c.ok) << err;
    if (!c.ok) {
      EXPECT_EQ(err.rfind(names[bad], 0), 0u) << err;
    } else {
      EXPECT_EQ(s.speed, c.speed);
      EXPECT_EQ(s.windowed, c.windowed);
      EXPECT_EQ(s.stats, c.stats);
      EXPECT_EQ(s.guard, c.guard);
      EXPECT_EQ(s.display, c.display);
    }
  }
  for (auto n : names) unsetenv(n);
}

// Each source over the one before: the defaults, the remembered choices,
// lumivex.conf, the variables, the command line; each setting's value and
// where it came from, as --settings says it.
TEST(Settings, EachSourceWinsOverTheOneBefore) {
  struct Case {
    const char* remembered;  // the remembered file's text
    const char* file;        // lumivex.conf's
    const char* env;         // LUMIVEX_SPEED's, or nullptr
    std::vector<const char*> args;
    window::Key key;
    const char* value;   // valueof
    const char* origin;  // Origin::text
  } cases[] = {
      {"", "", nullptr, {}, window::Key::speed, "1000", "default"},
      {"speed = 4000\n", "", nullptr, {}, window::Key::speed, "4000", "remembered:R"},
      {"speed = 4000\n", "# mine\nspeed = 2000\n", nullptr, {}, window::Key::speed, "2000", "file:F:2"},
      {"speed = 4000\n", "speed = 2000\n", "500", {}, window::Key::speed, "500", "variable:LUMIVEX_SPEED"},
      {"speed = 4000\n", "speed = 2000\n", "500", {"--speed", "max"}, window::Key::speed, "max", "option:--speed"},
      {"", "speed = 2000\n", "500", {"--speed-steps=1"}, window::Key::speed, "2000", "option:--speed-steps"},
      {"", "speed-steps = -1\n", nullptr, {}, window::Key::speed, "500", "file:F:1"},
      {"", "speed = 2000\n", "", {}, window::Key::speed, "2000", "file:F:1"},  // an empty variable is none
      {"", "speed = 2000\nspeed =\n", nullptr, {}, window::Key::speed, "1000", "file:F:2"},  // the default again
      {"window = on\n", "", nullptr, {}, window::Key::window, "on", "remembered:R"},
      {"window = on\n", "window = no\n", nullptr, {}, window::Key::window, "off", "file:F:1"},
      {"window = on\n", "window = no\n", nullptr, {"--window"}, window::Key::window, "on", "option:--window"},
      {"", "window = yes\n", nullptr, {"--fullscreen"}, window::Key::window, "off", "option:--fullscreen"},
      {"window-size = 800x600\n", "", nullptr, {}, window::Key::size, "800x600", "remembered:R"},
      {"", "display = Random Walk 2\n", nullptr, {}, window::Key::display, "random-walk-2", "file:F:1"},
      {"", "display = weave\n", nullptr, {"--display="}, window::Key::display, "", "option:--display"},
      {"", "flash-guard = off\n", nullptr, {}, window::Key::guard, "off", "file:F:1"},
      {"", "cycle = 0.5\n", nullptr, {}, window::Key::cycle, "0.5", "file:F:1"},
      {"", "cycle = 1\ncycle = 2.25\n", nullptr, {"--cycle", "7"}, window::Key::cycle, "7", "option:--cycle"},
      {"", "pictures = ~/shots\n", nullptr, {}, window::Key::pictures, "~/shots", "file:F:1"},
      {"", "pictures = ~/shots\n", nullptr, {"--pictures=/srv"}, window::Key::pictures, "/srv", "option:--pictures"},
      {"", "stats = true\n", nullptr, {}, window::Key::stats, "on", "file:F:1"},
      {"", "stats = true\n", nullptr, {"--stats"}, window::Key::stats, "on", "option:--stats"},
  };
  for (const auto& c : cases) {
    window::Settings s;
    std::vector<std::string> faults;
    window::fromfile("R", c.remembered, window::Kept::remembered, s, faults);
    window::fromfile("F", c.file, window::Kept::config, s, faults);
    if (c.env) setenv("LUMIVEX_SPEED", c.env, 1);
    else unsetenv("LUMIVEX_SPEED");
    std::string err;
    ASSERT_TRUE(window::fromenv(s, err)) << err;
    std::vector<const char*> argv{"lumivex"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ASSERT_NE(window::fromargs(static_cast<int>(argv.size()), argv.data(), s, err), window::Action::bad) << err;
    EXPECT_TRUE(faults.empty()) << c.file << ": " << faults.front();
    EXPECT_EQ(window::valueof(s, c.key), c.value) << c.remembered << " | " << c.file;
    EXPECT_EQ(s.origin(c.key).text(), c.origin) << c.remembered << " | " << c.file;
  }
  unsetenv("LUMIVEX_SPEED");
}

// Each file takes its own names: lumivex.conf the options' (not the modes',
// nor the window's size, which is remembered), the remembered file the
// speed, window and size alone; a bad line is one fault naming the file and
// the line, and the lines around it are taken.
TEST(Settings, ABadLineIsSaidAndTheRestTaken) {
  struct Case {
    window::Kept kept;
    const char* line;
    const char* says;  // "" for a line taken
  } cases[] = {
      {window::Kept::config, "speed = fast", "F:2: speed takes a number of passes a second from 1 to 1000000000, or max, not 'fast'"},
      {window::Kept::config, "speed = 0", "not '0'"},
      {window::Kept::config, "display = 9", "F:2: display takes 1 to 8"},
      {window::Kept::config, "cycle = 0", "F:2: cycle takes a number of minutes above 0"},
      {window::Kept::config, "window = maybe", "F:2: window takes on or off"},
      {window::Kept::config, "sped = 4", "F:2: no setting 'sped' here (the settings: speed, speed-steps, window, display, flash-guard, cycle, pictures, stats)"},
      {window::Kept::config, "saver = on", "no setting 'saver' here"},
      {window::Kept::config, "window-id = 7", "no setting 'window-id' here"},
      {window::Kept::config, "window-size = 800x600", "no setting 'window-size' here"},
      {window::Kept::config, "transcript = on", "no setting 'transcript' here"},
      {window::Kept::config, "help = yes", "no setting 'help' here"},
      {window::Kept::config, "speed 2000", "F:2: not a setting: a line is NAME = VALUE, or a comment after #"},
      {window::Kept::config, "pictures = /srv/pics", ""},
      {window::Kept::remembered, "speed = 2000", ""},
      {window::Kept::remembered, "window-size = 800x600", ""},
      {window::Kept::remembered, "window-size = 800", "F:2: window-size takes a window's size, WIDTHxHEIGHT, each 1 to 16384, not '800'"},
      {window::Kept::remembered, "window-size = 0x600", "not '0x600'"},
      {window::Kept::remembered, "window-size = 16385x600", "not '16385x600'"},
      {window::Kept::remembered, "display = weave", "F:2: no setting 'display' here (the settings: speed, window, window-size)"},
      {window::Kept::remembered, "flash-guard = off", "no setting 'flash-guard' here"},
  };
  for (const auto& c : cases) {
    window::Settings s;
    std::vector<std::string> faults;
    window::fromfile("F", std::string("window = on\n") + c.line + "\nspeed = 500\n", c.kept, s, faults);
    EXPECT_TRUE(s.windowed && s.speed == 500) << c.line << ": the lines around it taken";
    if (!*c.says) {
      EXPECT_TRUE(faults.empty()) << c.line << ": " << faults.front();
      continue;
    }
    ASSERT_EQ(faults.size(), 1u) << c.line;
    EXPECT_EQ(faults[0].rfind("F:2: ", 0), 0u) << faults[0];
    EXPECT_NE(faults[0].find(c.says), std::string::npos) << faults[0];
    EXPECT_EQ(faults[0].find('\n'), std::string::npos) << faults[0];
  }
}

TEST(Settings, NoWindowSaysWhatToDo) {
  struct Case {
    const char *display, *wayland, *asked;
    const char* says;
  } cases[] = {
      {nullptr, nullptr, nullptr, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
      {"", "", nullptr, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
      {":7", nullptr, nullptr, "DISPLAY=:7 names no display that could be opened (SDL says)"},
      {nullptr, "wayland-0", nullptr, "WAYLAND_DISPLAY=wayland-0 names no display"},
      {":7", "wayland-0", nullptr, "WAYLAND_DISPLAY=wayland-0 and DISPLAY=:7 name no display"},
      {":7", nullptr, "x11", "SDL_VIDEODRIVER=x11 could not be started (SDL says)"},
  };
  for (const auto& c : cases) {
    const std::string m = window::nowindow(c.display, c.wayland, c.asked, "SDL says");
    EXPECT_NE(m.find(c.says), std::string::npos) << m;
    EXPECT_NE(m.find("lumivex-replay"), std::string::npos) << m;
  }
}

// The screen saver's options: where a hack draws, the saver mode, the
// cycle's minutes, a random display; bad values in one line.
TEST(Settings, ScreenSaverOptions) {
  struct Case {
    std::vector<const char*> args;
    window::Action action;
    bool root;
    unsigned long windowid;
    bool saver;
    std::int64_t cycle;  // ms
    int display;
    const char* says;  // for bad ones
  } cases[] = {
      {{"--root"}, window::Action::run, true, 0, false, 0, 0, ""},
      {{"--window-id", "0x1a00007"}, window::Action::run, false, 0x1a00007, false, 0, 0, ""},
      {{"--window-id=4194311"}, window::Action::run, false, 4194311, false, 0, 0, ""},
      {{"--window-id", "0X2A"}, window::Action::run, false, 42, false, 0, 0, ""},
      {{"--window-id", "7", "--root"}, window::Action::run, true, 0, false, 0, 0, ""},
      {{"--root", "--window-id", "7"}, window::Action::run, false, 7, false, 0, 0, ""},
      {{"--saver", "--display", "random"}, window::Action::run, false, 0, true, 0, window::randomly, ""},
      {{"--display=RANDOM"}, window::Action::run, false, 0, false, 0, window::randomly, ""},
      {{"--cycle", "5"}, window::Action::run, false, 0, false, 300000, 0, ""},
      {{"--cycle=0.5"}, window::Action::run, false, 0, false, 30000, 0, ""},
      {{"--cycle", "0.001"}, window::Action::run, false, 0, false, 60, 0, ""},
      {{"--cycle", "10080"}, window::Action::run, false, 0, false, 604800000, 0, ""},
      {{"--cycle", "2.", "--root"}, window::Action::run, true, 0, false, 120000, 0, ""},
      {{"--cycle", ".25"}, window::Action::run, false, 0, false, 15000, 0, ""},
      {{"--cycle", "0"}, window::Action::bad, false, 0, false, 0, 0, "--cycle takes a number of minutes above 0"},
      {{"--cycle", "-1"}, window::Action::bad, false, 0, false, 0, 0, "not '-1'"},
      {{"--cycle", "0.000"}, window::Action::bad, false, 0, false, 0, 0, "not '0.000'"},
      {{"--cycle", "0.0001"}, window::Action::bad, false, 0, false, 0, 0, "not '0.0001'"},
      {{"--cycle", "10081"}, window::Action::bad, false, 0, false, 0, 0, "not '10081'"},
      {{"--cycle", "1e3"}, window::Action::bad, false, 0, false, 0, 0, "not '1e3'"},
      {{"--cycle", "."}, window::Action::bad, false, 0, false, 0, 0, "not '.'"},
      {{"--cycle", "1.2.3"}, window::Action::bad, false, 0, false, 0, 0, "not '1.2.3'"},
      {{"--cycle"}, window::Action::bad, false, 0, false, 0, 0, "--cycle needs a value"},
      {{"--window-id", "0"}, window::Action::bad, false, 0, false, 0, 0, "--window-id takes an X window's id"},
      {{"--window-id", "0x"}, window::Action::bad, false, 0, false, 0, 0, "not '0x'"},
      {{"--window-id", "12ab"}, window::Action::bad, false, 0, false, 0, 0, "not '12ab'"},
      {{"--window-id", "0x100000000"}, window::Action::bad, false, 0, false, 0, 0, "not '0x100000000'"},
      {{"--window-id", "-5"}, window::Action::bad, false, 0, false, 0, 0, "not '-5'"},
      {{"--root=1"}, window::Action::bad, false, 0, false, 0, 0, "--root takes no value"},
      {{"--saver=yes"}, window::Action::bad, false, 0, false, 0, 0, "--saver takes no value"},
      {{"--saver", "--root"}, window::Action::bad, false, 0, false, 0, 0, "cannot be used with --root"},
      {{"--window-id", "9", "--saver"}, window::Action::bad, false, 0, false, 0, 0, "cannot be used with --window-id"},
      {{"--display", "randomly"}, window::Action::bad, false, 0, false, 0, 0, "or random, not 'randomly'"},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.args, c.action, c.says);
    if (c.action == window::Action::bad) continue;
    const window::Settings& s = p.s;
    const std::string& line = p.line;
    EXPECT_EQ(s.root, c.root) << line;
    EXPECT_EQ(s.windowid, c.windowid) << line;
    EXPECT_EQ(s.hack(), c.root || c.windowid != 0) << line;
    EXPECT_EQ(s.saver, c.saver) << line;
    EXPECT_EQ(s.cycle, c.cycle) << line;
    EXPECT_EQ(s.display, c.display) << line;
  }
}

// A random display: each of the eight about as often as another over
// successive readings of a clock, whether it counts in nanoseconds or in
// coarser steps (within a fifth of an even share of 8000 readings).
TEST(Settings, RandomDisplayFromTheClock) {
  for (std::uint64_t step : {1ull, 1000ull, 1000000ull, 16666667ull, 1000000000ull}) {
    int seen[9] = {};
    for (std::uint64_t k = 0; k < 8000; ++k) {
      const int d = window::randomdisplay(1766361600ull * 1000000000ull + k * step);
      ASSERT_GE(d, 1);
      ASSERT_LE(d, 8);
      ++seen[d];
    }
    for (int d = 1; d <= 8; ++d) {
      EXPECT_GT(seen[d], 800) << "step " << step << ", display " << d;
      EXPECT_LT(seen[d], 1200) << "step " << step << ", display " << d;
    }
  }
}

// Minutes to milliseconds, exactly, for every number of decimals.
TEST(Settings, MinutesOfTheCycle) {
  struct Case {
    const char* text;
    std::int64_t ms;
  } cases[] = {{"1", 60000},    {"1.0", 60000},  {"1.5", 90000},  {"1.25", 75000}, {"1.125", 67500},
               {"0.05", 3000},  {"007", 420000}, {"0.010", 600},  {"", -1},        {nullptr, -1},
               {" 1", -1},      {"1 ", -1},      {"+1", -1},      {"1,5", -1},     {"99999999999999999999", -1}};
  for (const auto& c : cases) EXPECT_EQ(window::parseminutes(c.text), c.ms) << (c.text ? c.text : "null");
}

// What ends the saver: a key, a click, the wheel, the mouse moved more than
// a few pixels from where it was, on any part of the screen; not a move of
// a pixel or of a few, nor a key let go or a window's event.
TEST(Saver, WhatEndsIt) {
  auto motion = [](int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
  };
  auto of = [](Uint32 type) {
    SDL_Event e{};
    e.type = type;
    return e;
  };
  const window::Waker w{500, 400};
  struct Case {
    const char* what;
    SDL_Event e;
    int wx, wy;  // the window's place
    bool ends;
  } cases[] = {
      {"a key", of(SDL_KEYDOWN), 0, 0, true},
      {"a click", of(SDL_MOUSEBUTTONDOWN), 0, 0, true},
      {"the wheel", of(SDL_MOUSEWHEEL), 0, 0, true},
      {"a key let go", of(SDL_KEYUP), 0, 0, false},
      {"a button let go", of(SDL_MOUSEBUTTONUP), 0, 0, false},
      {"a window event", of(SDL_WINDOWEVENT), 0, 0, false},
      {"where it was", motion(500, 400), 0, 0, false},
      {"a pixel right", motion(501, 400), 0, 0, false},
      {"a pixel up", motion(500, 399), 0, 0, false},
      {"five pixels each way", motion(505, 395), 0, 0, false},
      {"five left and down", motion(495, 405), 0, 0, false},
      {"six right", motion(506, 400), 0, 0, true},
      {"six left", motion(494, 400), 0, 0, true},
      {"six down", motion(500, 406), 0, 0, true},
      {"six up", motion(500, 394), 0, 0, true},
      {"far", motion(10, 10), 0, 0, true},
      {"a pixel, in a window placed at 100, 50", motion(401, 350), 100, 50, false},
      {"six, in a window placed at 100, 50", motion(394, 350), 100, 50, true},
  };
  for (const auto& c : cases) EXPECT_EQ(w.wakes(c.e, c.wx, c.wy), c.ends) << c.what;
  EXPECT_EQ(window::stillness, 5);
}

}  // namespace
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The hidden new files left in a folder (by a run killed while writing).
std::vector<std::string> unfinished(const std::string& folder) {
  std::vector<std::string> left;
  for (auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string().rfind(".lumivex-", 0) == 0) left.push_back(e.path().string());
  return left;
}

// The remembered choices are written whole, by the rules of a new file: a
// run killed while it writes them (here by the file size limit's signal,
// forty bytes into the new file) or whose write fails (the limit's signal
// ignored) leaves the file as it was; a write that ends puts the changes
// over what was there, and reading it back gives them with the file as
// their origin.
TEST(Remembered, AWriteKilledMidwayLeavesTheOldFile) {
  const ScratchDir d("remembered");
  const std::string folder = d.path + "state/lumivex", file = folder + "/remembered";
  window::remember::Changes faster;
  faster.speed = true;
  faster.speednow = 4000;
  std::string why;
  ASSERT_TRUE(window::remember::save(file, faster, why)) << why;  // its folders made
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
  const std::string old = slurp(file);
  ASSERT_NE(old.find("\nspeed = 4000\n"), std::string::npos) << old;
  window::remember::Changes windowed;
  windowed.window = windowed.windowed = true;
  windowed.size = true;
  windowed.w = 800;
  windowed.h = 600;
  struct Case {
    const char* what;
    bool killed;
  } cases[] = {{"killed midway", true}, {"the write failing", false}};
  for (const auto& c : cases) {
    const pid_t p = fork();
    ASSERT_GE(p, 0);
    if (p == 0) {
      std::signal(SIGXFSZ, c.killed ? SIG_DFL : SIG_IGN);
      const rlimit lim{40, 40};
      setrlimit(RLIMIT_FSIZE, &lim);
      std::string w;
      _exit(window::remember::save(file, windowed, w) ? 0 : 3);
    }
    int st = 0;
    waitpid(p, &st, 0);
    if (c.killed) {
      EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGXFSZ) << c.what;
      // what it had written of the new file, under its hidden name
      const auto left = unfinished(folder);
      ASSERT_EQ(left.size(), 1u) << c.what;
      EXPECT_EQ(std::filesystem::file_size(left[0]), 40u) << c.what;
      std::filesystem::remove(left[0]);
    } else {
      EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 3) << c.what;
      EXPECT_TRUE(unfinished(folder).empty()) << c.what << ": its new file removed";
    }
    EXPECT_EQ(slurp(file), old) << c.what;
  }
  ASSERT_TRUE(window::remember::save(file, windowed, why)) << why;
  window::Settings s;
  std::vector<std::string> faults;
  EXPECT_TRUE(window::remember::load(file, s, faults));
  EXPECT_TRUE(faults.empty()) << faults.front();
  EXPECT_EQ(s.speed, 4000);  // kept from before
  EXPECT_TRUE(s.windowed);
  EXPECT_EQ(s.winw, 800);
  EXPECT_EQ(s.winh, 600);
  for (window::Key k : {window::Key::speed, window::Key::window, window::Key::size})
    EXPECT_EQ(s.origin(k).text(), "remembered:" + file);
  EXPECT_EQ(s.origin(window::Key::display).kind, window::Origin::fallback);
  // forgotten: gone, and the next start is a first start again
  std::string said;
  EXPECT_TRUE(window::remember::forget(file, said));
  EXPECT_EQ(said, "forgot the remembered speed, window and size (removed " + file + ")");
  EXPECT_FALSE(window::remember::load(file, s, faults));
  EXPECT_TRUE(window::remember::forget(file, said));
  EXPECT_EQ(said, "nothing remembered to forget (no " + file + ")");
}

// Only what a run changed is written, over what was remembered: a setting
// given for one run and left as it was is not kept.
TEST(Remembered, OnlyWhatTheRunChanged) {
  window::Settings was;
  std::vector<std::string> faults;
  window::fromfile("R", "speed = 2000\nwindow-size = 800x600\n", window::Kept::remembered, was, faults);
  struct Case {
    window::remember::Changes c;
    const char* lines;  // after the comment
  } cases[] = {
      {{}, "speed = 2000\nwindow-size = 800x600\n"},
      {{true, 0, false, false, false, 0, 0}, "speed = max\nwindow-size = 800x600\n"},
      {{false, 0, true, false, false, 0, 0}, "speed = 2000\nwindow = off\nwindow-size = 800x600\n"},
      {{false, 0, false, false, true, 1024, 700}, "speed = 2000\nwindow-size = 1024x700\n"},
  };
  for (const auto& c : cases) {
    const std::string t = window::remember::text(was, c.c);
    const auto body = t.find("\nspeed");
    ASSERT_NE(body, std::string::npos) << t;
    EXPECT_EQ(t.substr(body + 1), c.lines);
    // and it reads back without a fault
    window::Settings again;
    window::fromfile("R", t, window::Kept::remembered, again, faults);
    EXPECT_TRUE(faults.empty()) << faults.front();
  }
  EXPECT_EQ(window::remember::text(window::Settings{}, {}).find("\n" "speed"), std::string::npos) << "nothing to remember";
}

// The pictures' folder: the one named (a leading ~ the home folder; a
// relative name from the home folder when lumivex.conf gives it, from the
// working directory when an option or a variable does), else lumivex in the
// pictures folder.
TEST(Pictures, TheFolderNamedElseLumivexInThePicturesFolder) {
  const char* keep[] = {"HOME", "XDG_PICTURES_DIR", "XDG_CONFIG_HOME"};
  std::vector<std::pair<std::string, bool>> was;
  for (const char* n : keep) {
    const char* v = std::getenv(n);
    was.push_back({v ? v : "", v != nullptr});
  }
  setenv("HOME", "/nonexistent/home/me", 1);
  unsetenv("XDG_CONFIG_HOME");
  const std::string here = std::filesystem::current_path().string();
  struct Case {
    const char* pictures;
    window::Origin::Kind from;
    const char* variable;  // XDG_PICTURES_DIR, or nullptr
    std::string want;
  } cases[] = {
      {"", window::Origin::fallback, nullptr, "/nonexistent/home/me/lumivex"},  // no ~/Pictures: the home folder
      {"", window::Origin::fallback, "/srv/pics", "/srv/pics/lumivex"},
      {"/srv/shots/", window::Origin::option, "/srv/pics", "/srv/shots"},
      {"~/shots", window::Origin::file, nullptr, "/nonexistent/home/me/shots"},
      {"~", window::Origin::option, nullptr, "/nonexistent/home/me"},
      {"shots", window::Origin::file, nullptr, "/nonexistent/home/me/shots"},
      {"shots", window::Origin::option, nullptr, here + "/shots"},
      {"shots", window::Origin::variable, nullptr, here + "/shots"},
      {"a/../b/./c", window::Origin::option, nullptr, here + "/b/c"},
      {"~user/x", window::Origin::option, nullptr, here + "/~user/x"},
  };
  for (const auto& c : cases) {
    if (c.variable) setenv("XDG_PICTURES_DIR", c.variable, 1);
    else unsetenv("XDG_PICTURES_DIR");
    window::Settings s;
    s.pictures = c.pictures;
    s.origin(window::Key::pictures).kind = c.from;
    EXPECT_EQ(window::picturesfolder(s), c.want) << c.pictures;
  }
  for (std::size_t i = 0; i < was.size(); ++i) {
    if (was[i].second) setenv(keep[i], was[i].first.c_str(), 1);
    else unsetenv(keep[i]);
  }
}

}  // namespace
