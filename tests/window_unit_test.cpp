// The window host's parts that need no window: key translation, host keys,
// the 4:3 fit, the sharp factors, the scale and what ends the saver
// (window_settings_test.cpp: the settings).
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
