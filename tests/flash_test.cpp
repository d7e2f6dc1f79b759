// The flash meter on synthetic sequences with known answers, and the guard
// on the same sequences: what it shows passes, and what was safe is shown
// as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "hosts/shared/screen/dac.h"
#include "hosts/shared/flash/flash.h"
#include "hosts/shared/flash/guard.h"

namespace {

constexpr int W = 320, H = 200;
constexpr std::uint32_t black = 0x000000, white = 0xFFFFFF;

// A sequence: frame n's colour at pixel (x, y).
using Picture = std::function<std::uint32_t(int n, int x, int y)>;

// A display-mode frame, every pixel index 0, for the guard, which takes
// indexed frames.
vga::Frame& screen() {
  static vga::Frame f;
  f.mode = 19;
  f.w = W;
  f.h = H;
  f.ncolors = 256;
  for (auto& p : f.px) p = 0;
  return f;
}

flash::Result measure(const Picture& pic, int fps, int frames, bool guarded = false) {
  // the guard shows its frames on the screen grid, where they are measured
  flash::Meter m = guarded ? flash::Meter(flash::gridw, flash::gridh, fps) : flash::Meter(W, H, fps);
  flash::Guard g;
  std::vector<std::uint32_t> in(W * H), out(flash::gridw * flash::gridh);
  vga::Frame& f = screen();
  for (int n = 0; n < frames; ++n) {
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) in[y * W + x] = pic(n, x, y);
    if (!guarded) {
      m.add(in.data());
      continue;
    }
    // as an indexed frame: each distinct colour an entry (6 bits a channel)
    std::vector<std::uint32_t> seen;
    for (int i = 0; i < W * H; ++i) {
      std::size_t k = 0;
      while (k < seen.size() && seen[k] != in[i]) ++k;
      if (k == seen.size()) seen.push_back(in[i]);
      f.px[i] = static_cast<std::uint8_t>(k);
    }
    for (std::size_t k = 0; k < seen.size(); ++k) {
      f.pal[k][0] = static_cast<std::uint8_t>((seen[k] >> 16 & 0xFF) >> 2);
      f.pal[k][1] = static_cast<std::uint8_t>((seen[k] >> 8 & 0xFF) >> 2);
      f.pal[k][2] = static_cast<std::uint8_t>((seen[k] & 0xFF) >> 2);
    }
    g.present(f, static_cast<double>(n) / fps, out.data());
    m.add(out.data());
  }
  return m.result();
}

// The whole screen, or a square of side s at the top-left, toggling between
// two colours every `every` frames.
Picture toggle(std::uint32_t a, std::uint32_t b, int every, int s = 0) {
  return [=](int n, int x, int y) {
    if (s && (x >= s || y >= s)) return black;
    return (n / every) % 2 ? b : a;
  };
}

TEST(FlashMeter, SyntheticSequences) {
  struct Case {
    const char* what;
    Picture pic;
    int fps;
    int grate, rrate;  // flashes in a second over more than a quarter of a region
    bool pass;
  } cases[] = {
      {"black/white at 10 flashes a second", toggle(black, white, 3), 60, 10, 0, false},
      {"black/white at 2 flashes a second", toggle(black, white, 15), 60, 2, 0, true},
      {"3 flashes a second", toggle(black, white, 8), 48, 3, 0, true},
      {"4 flashes a second", toggle(black, white, 6), 48, 4, 0, false},
      {"a 40 x 40 square at 10 a second: 22 % of a region", toggle(black, white, 3, 40), 60, 0, 0, true},
      {"a 60 x 60 square at 10 a second: 50 % of a region", toggle(black, white, 3, 60), 60, 10, 0, false},
      {"a slow fade, two seconds each way",
       [](int n, int, int) {
         const int v = n % 240 < 120 ? n % 240 * 255 / 119 : (239 - n % 240) * 255 / 119;
         return static_cast<std::uint32_t>(v * 0x010101);
       },
       60, 0, 0, true},
      {"red against grey of the same luminance", toggle(0xFF0000, 0x7F7F7F, 3), 60, 0, 10, false},
      {"light grey against white", toggle(0xEBEBEB, white, 3), 60, 0, 0, true},
      {"dark red against black", toggle(black, 0x400000, 3), 60, 0, 0, true},  // a red quantity of 16
  };
  for (const auto& c : cases) {
    const flash::Result r = measure(c.pic, c.fps, 3 * c.fps);
    EXPECT_EQ(r.general.rate, c.grate) << c.what;
    EXPECT_EQ(r.red.rate, c.rrate) << c.what;
    EXPECT_EQ(r.pixels(), c.pass) << c.what;
  }
}

// The smallest grey at least this bright (relative luminance).
std::uint32_t grey(double lum) {
  int v = 0;
  while (v < 255 && flash::linear(static_cast<std::uint8_t>(v)) < lum) ++v;
  return static_cast<std::uint32_t>(v) * 0x010101u;
}

// The means of regions, on the screen grid (regions of 214 x 67, 14 338
// pixels), with answers worked out by hand: the most transitions one
// region makes in a second, by IRIS's rule and by the plain count, general
// and red. A region fails above six.
TEST(FlashMeter, RegionMeans) {
  constexpr int GW = flash::gridw, GH = flash::gridh;
  // Everywhere, or in a block of cols x rows at the top left (black around
  // it): a and b swapped every `every` frames.
  auto swap = [](std::uint32_t a, std::uint32_t b, int every, int cols = flash::gridw, int rows = flash::gridh) -> Picture {
    return [=](int n, int x, int y) { return x < cols && y < rows ? ((n / every) % 2 ? b : a) : black; };
  };
  struct Case {
    const char* what;
    Picture pic;
    int seconds;
    int irisg, irisr, plaing, plainr;  // transitions in the worst region's worst second
  } cases[] = {
      // every 9 frames: some second holds 7 swaps (9, 18, ... 63), just over
      // the limit; every 10 frames: 6, just under it
      {"black/white every 9 frames", swap(black, white, 9), 2, 7, 0, 7, 0},
      {"black/white every 10 frames", swap(black, white, 10), 2, 6, 0, 6, 0},
      // IRIS counts a change of the mean only when a quarter of the region
      // changed: 54 x 67 is 25.2 % of it, 53 x 67 24.8 %; the plain count
      // follows the mean whatever changed (a swing of 0.25 either way)
      {"a 54 x 67 block, 25.2 % of a region", swap(black, white, 9, 54, 67), 2, 7, 0, 7, 0},
      {"a 53 x 67 block, 24.8 % of a region", swap(black, white, 9, 53, 67), 2, 0, 0, 7, 0},
      // the darker state must be below 0.8: grey E0 is 0.745, EB 0.831
      {"grey E0 and white", swap(0xE0E0E0, white, 9), 2, 7, 0, 7, 0},
      {"grey EB and white", swap(0xEBEBEB, white, 9), 2, 0, 0, 0, 0},
      // red FF6363 is a saturated red (R / (R + G + B) = 0.800 4 in linear
      // light, red quantity 240), FF6464 not (0.796 9): IRIS's quantity
      // jumps by 240 on each swap, while the mean colour's red quantity
      // moves by 1.7 and the luminance by 0.002
      {"red at the saturation edge", swap(0xFF6363, 0xFF6464, 9), 2, 0, 7, 0, 0},
      {"red and black", swap(0xFF0000, black, 9), 2, 7, 7, 7, 7},
      // A slow rise, never a fall: 0.06 more every 31 frames. IRIS adds
      // up the changes of the last second: it reaches 0.1 with the second
      // step (frame 62), drops below as a step leaves the second (frame 91)
      // and reaches it again with the next (93), and so on: two in any
      // second. The plain count sees one rise.
      {"a staircase of 0.06 every 31 frames",
       [](int n, int, int) { return n / 31 == 0 ? black : grey(0.06 * (n / 31)); }, 6, 2, 0, 1, 0},
  };
  for (const auto& c : cases) {
    flash::Meter m(GW, GH, 60);
    std::vector<std::uint32_t> in(GW * GH);
    for (int n = 0; n < 60 * c.seconds; ++n) {
      for (int y = 0; y < GH; ++y)
        for (int x = 0; x < GW; ++x) in[y * GW + x] = c.pic(n, x, y);
      m.add(in.data());
    }
    const flash::Result& r = m.result();
    EXPECT_EQ(r.iris.general.transitions, c.irisg) << c.what;
    EXPECT_EQ(r.iris.red.transitions, c.irisr) << c.what;
    EXPECT_EQ(r.plain.general.transitions, c.plaing) << c.what;
    EXPECT_EQ(r.plain.red.transitions, c.plainr) << c.what;
    EXPECT_EQ(r.iris.pass(), c.irisg <= 6 && c.irisr <= 6) << c.what;
    EXPECT_EQ(r.plain.pass(), c.plaing <= 6 && c.plainr <= 6) << c.what;
  }
}

// A 320 x 200 display and the 640 x 200 menu fill the same screen: on the
// grid a display's pixel is two wide, the menu's one, and a switch between
// them is a change like any other, not a new start.
TEST(FlashMeter, TheGridFollowsSwitchesOfSize) {
  static vga::Frame f;
  auto frame = [&](int w, std::uint32_t c) -> const vga::Frame& {
    f.w = w;
    f.h = 200;
    f.mode = w == 640 ? 14 : 19;
    f.ncolors = w == 640 ? 16 : 256;
    for (int i = 0; i < w * 200; ++i) f.px[i] = static_cast<std::uint8_t>(i % w % 3);  // columns of 0, 1, 2
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t v = k == 0 ? c : 0x3F0000u >> (8 * k);
      f.pal[k][0] = static_cast<std::uint8_t>(v >> 16 & 0x3F);
      f.pal[k][1] = static_cast<std::uint8_t>(v >> 8 & 0x3F);
      f.pal[k][2] = static_cast<std::uint8_t>(v & 0x3F);
    }
    return f;
  };
  std::vector<std::uint32_t> grid(flash::gridw * flash::gridh);
  for (int w : {320, 640}) {
    flash::togrid(frame(w, 0x3F3F3F), grid.data());
    const int wide = flash::gridw / w;
    for (int x : {0, 1, 2, 3, 4, 5, 638, 639})
      for (int y : {0, 199}) {
        const std::uint32_t want = x / wide % 3 == 0 ? 0xFFFFFFFFu : (x / wide % 3 == 1 ? 0xFF00FF00u : 0xFF0000FFu);
        EXPECT_EQ(grid[y * flash::gridw + x], want) << w << " wide, at " << x << ", " << y;
      }
  }
  // Switching size every 9 frames: with the same colour nothing changes on
  // the screen; black display against white menu is a swap like any other
  // (seven in some second: just over the limit for a region, three flashes
  // for a pixel).
  struct Case {
    const char* what;
    std::uint32_t display, menu;  // 6 bits a channel
    int regions, pixels;          // transitions in the worst region's worst second; a pixel's flashes
  } cases[] = {{"the same grey", 0x202020, 0x202020, 0, 0}, {"black display, white menu", 0, 0x3F3F3F, 7, 3}};
  for (const auto& c : cases) {
    flash::Meter m(flash::gridw, flash::gridh, 60);
    for (int n = 0; n < 120; ++n) {
      const vga::Frame& fr = (n / 9) % 2 ? frame(640, c.menu) : frame(320, c.display);
      for (int i = 0; i < fr.w * fr.h; ++i) f.px[i] = 0;  // one colour everywhere
      m.add(fr);
    }
    const flash::Result& r = m.result();
    EXPECT_EQ(r.iris.general.transitions, c.regions) << c.what;
    EXPECT_EQ(r.plain.general.transitions, c.regions) << c.what;
    EXPECT_EQ(r.general.rate, c.pixels) << c.what;
    EXPECT_EQ(r.iris.red.transitions, 0) << c.what;
  }
}

TEST(FlashMeter, AreaIsTheWorstRegionsShare) {
  // A 60 x 60 square is 3600 of the narrower region's 7102 pixels (106 x
  // 67, a third of 320 rounded down; the wider is 107 x 67).
  const flash::Result r = measure(toggle(black, white, 3, 60), 60, 120);
  EXPECT_EQ(r.general.area, 3600.0 / 7102.0);
  EXPECT_EQ(measure(toggle(black, white, 3), 60, 120).general.area, 1.0);
  EXPECT_EQ(measure(toggle(black, white, 15), 60, 120).general.area, 0.0);
}

TEST(FlashMeter, RelativeLuminanceOfSRGB) {
  struct Case {
    std::uint32_t rgb;
    float lum;
  } cases[] = {{black, 0}, {white, 1}, {0xFF0000, 0.2126f}, {0x00FF00, 0.7152f}, {0x0000FF, 0.0722f},
               {0x7F7F7F, 0.2122f}, {0x0A0A0A, 0.003035f}};
  for (const auto& c : cases) EXPECT_NEAR(flash::light(c.rgb).lum, c.lum, 1e-4) << std::hex << c.rgb;
  EXPECT_TRUE(flash::light(0xFF0000).sat);
  EXPECT_TRUE(flash::light(0xFF3030).sat);   // R / (R + G + B) = 0.94 in linear light
  EXPECT_FALSE(flash::light(0xFF8080).sat);  // 0.68
  EXPECT_FALSE(flash::light(black).sat);
  EXPECT_NEAR(flash::light(0xFF0000).q, 320, 1e-3);
  EXPECT_EQ(flash::light(0x00FFFF).q, 0);
}

TEST(FlashGuard, WhatItShowsPassesAndSafePicturesAreShownExactly) {
  struct Case {
    const char* what;
    Picture pic;
    int fps;
  } cases[] = {
      {"black/white at 10 flashes a second", toggle(black, white, 3), 60},
      {"black/white at 30 a second, 144 Hz", toggle(black, white, 2), 144},
      {"red against grey", toggle(0xFF0000, 0x7F7F7F, 3), 60},
      {"red against black", toggle(0xFF0000, black, 1), 60},
      {"4 flashes a second", toggle(black, white, 6), 48},
  };
  for (const auto& c : cases) {
    const flash::Result r = measure(c.pic, c.fps, 4 * c.fps, true);
    EXPECT_TRUE(r.pass()) << c.what;
    EXPECT_LE(r.general.rate, 2) << c.what;
    EXPECT_LE(r.red.rate, 2) << c.what;
  }
  // Safe sequences come through as they were, to the colour.
  for (const Picture& pic : {toggle(black, white, 15), toggle(0xEBEBEB, white, 3)}) {
    flash::Guard g;
    vga::Frame& f = screen();
    std::vector<std::uint32_t> out(flash::gridw * flash::gridh);
    for (int n = 0; n < 180; ++n) {
      const std::uint32_t c = pic(n, 0, 0);
      f.pal[0][0] = static_cast<std::uint8_t>((c >> 16 & 0xFF) >> 2);
      f.pal[0][1] = static_cast<std::uint8_t>((c >> 8 & 0xFF) >> 2);
      f.pal[0][2] = static_cast<std::uint8_t>((c & 0xFF) >> 2);
      g.present(f, n / 60.0, out.data());
      const std::uint32_t want = 0xFF000000u | std::uint32_t{dac::table[f.pal[0][0]]} << 16 |
                                 std::uint32_t{dac::table[f.pal[0][1]]} << 8 | dac::table[f.pal[0][2]];
      ASSERT_EQ(out[flash::gridw * flash::gridh / 2], want) << "frame " << n;
    }
  }
}

TEST(FlashGuard, AHeldChangeMovesPartWayAndTheRestWaits) {
  // Full black and white in turn every frame at 60 Hz. The first change is a
  // transition and goes through; the next may complete only a fifth of a
  // second later, at the first frame asking for it from then on (frame 14,
  // 27, 40, ...: 13 frames apart). Between, every change still moves,
  // shown as the nearest colour that completes nothing: after white, black
  // is shown as light as just keeps the darker state from below 0.8; after
  // black, white as a grey short of a step of 0.1 above it.
  flash::Guard g;
  vga::Frame& f = screen();
  std::vector<std::uint32_t> out(flash::gridw * flash::gridh);
  bool up = false;  // the last transition was to white
  for (int n = 0; n < 120; ++n) {
    const bool lit = n % 2;
    const std::uint8_t v = lit ? 63 : 0;
    f.pal[0][0] = f.pal[0][1] = f.pal[0][2] = v;
    g.present(f, n / 60.0, out.data());
    const double lum = flash::light(out[0] & 0xFFFFFF).lum;
    const bool transition = n > 0 && (n - 1) % 13 == 0;
    if (n == 0 || transition || lit == up) {
      EXPECT_EQ(lum, lit ? 1.0 : 0.0) << "frame " << n;
      if (transition) up = lit;
    } else if (up) {
      EXPECT_TRUE(lum >= 0.8 && lum < 0.82) << "frame " << n << ": " << lum;
    } else {
      EXPECT_TRUE(lum > 0.09 && lum < 0.1) << "frame " << n << ": " << lum;
    }
  }
}

// A frame held for n frames: repeat(n - 1) after it gives what adding it n
// times gives, the frame count too, whether the hold is shorter than a
// second, exactly one, or far longer, and whatever flashes before and after.
TEST(FlashMeter, ARepeatedFrameIsAsTheSameFrameAddedAgain) {
  const int w = 6, h = 6, fps = 10;
  const std::vector<std::uint32_t> blackframe(w * h, black), whiteframe(w * h, white), redframe(w * h, 0xFF0000);
  struct Step {
    const std::vector<std::uint32_t>* f;
    long n;  // frames it is shown
  };
  const std::vector<Step> flashes{{&whiteframe, 1}, {&blackframe, 1}, {&whiteframe, 1},
                                  {&blackframe, 1}, {&redframe, 1}, {&blackframe, 1}};
  for (long hold : {1L, 2L, 9L, 10L, 11L, 12L, 19L, 20L, 21L, 1000L}) {
    std::vector<Step> steps = flashes;
    steps.push_back({&whiteframe, hold});
    steps.insert(steps.end(), flashes.begin(), flashes.end());
    steps.push_back({&redframe, hold});
    steps.insert(steps.end(), flashes.begin(), flashes.end());
    flash::Meter each(w, h, fps), held(w, h, fps);
    for (const Step& st : steps) {
      for (long k = 0; k < st.n; ++k) each.add(st.f->data());
      held.add(st.f->data());
      held.repeat(st.n - 1);
    }
    const flash::Result &a = each.result(), &b = held.result();
    EXPECT_EQ(b.frames, a.frames) << hold;
    EXPECT_EQ(b.general.rate, a.general.rate) << hold;
    EXPECT_EQ(b.general.area, a.general.area) << hold;
    EXPECT_EQ(b.red.rate, a.red.rate) << hold;
    EXPECT_EQ(b.red.area, a.red.area) << hold;
  }
}

}  // namespace
