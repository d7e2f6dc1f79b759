// Sequences of frames worked out by hand, each held to the oracle of
// transitions (tests/oracle.h, written from the rule's words) and to the
// flash meter: a pixel's steps of luminance at and just around 0.1, the 0.8
// darkness rule, red with and without a saturated end and just around 20;
// a region's mean by IRIS's quarter gate, the sum over at most a second,
// the sum reaching the step again as old changes leave it, the sign turning,
// and the plain count of the mean colour. A threshold of the meter's moved
// a little fails one of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/shared/flash/meter.h"
#include "tests/oracle.h"

namespace {

constexpr std::uint32_t black = 0x000000, white = 0xFFFFFF;

// The least grey at least this bright.
std::uint32_t grey(double lum) {
  int v = 0;
  while (v < 255 && oracle::linear(v) < lum) ++v;
  return static_cast<std::uint32_t>(v) * 0x010101u;
}

// Of the colours with no red quantity, the one of the least luminance at
// least lum (above), or of the greatest below it.
std::uint32_t nearest(double lum, bool above) {
  double lin[256];
  for (int v = 0; v < 256; ++v) lin[v] = oracle::linear(v);
  std::uint32_t best = 0;
  double at = above ? 2 : -1;
  for (int r = 0; r < 256; ++r)
    for (int g = 0; g < 256; ++g)
      for (int b = 0; b < 256; ++b) {
        if (lin[r] > lin[g] + lin[b]) continue;
        const double l = 0.2126 * lin[r] + 0.7152 * lin[g] + 0.0722 * lin[b];
        if (above ? l >= lum && l < at : l < lum && l > at) {
          at = l;
          best = static_cast<std::uint32_t>(r << 16 | g << 8 | b);
        }
      }
  return best;
}

// A picture that shows colours in turn, each for `each` frames, over and over.
struct Cycle {
  std::vector<std::uint32_t> colours;
  int each;
  std::uint32_t at(int n) const { return colours[static_cast<std::size_t>(n / each) % colours.size()]; }
};

// Both, frame by frame, on pictures of w x h.
struct Both {
  flash::Meter meter;
  oracle::Meter oracle;
  std::vector<std::uint32_t> frame;
  int w, h;
  Both(int w_, int h_, int fps) : meter(w_, h_, fps), oracle(w_, h_, fps), frame(static_cast<std::size_t>(w_) * h_), w(w_), h(h_) {}
  template <class Colour>
  void run(int frames, Colour colour) {
    for (int n = 0; n < frames; ++n) {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) frame[static_cast<std::size_t>(y) * w + x] = colour(n, x, y);
      meter.add(frame.data());
      oracle.add(frame.data());
    }
  }
};

TEST(Oracle, APixelsTransitionsByHand) {
  const std::uint32_t just = nearest(0.1, true), under = nearest(0.1, false);
  const double lj = oracle::light(just).lum, lu = oracle::light(under).lum;
  ASSERT_GE(lj, 0.1);
  ASSERT_LT(lj, 0.1 + 1e-5);
  ASSERT_LT(lu, 0.1);
  ASSERT_GT(lu, 0.1 - 1e-5);
  const std::uint32_t half = grey(0.05);  // 0.051: two of its steps make 0.1 and more
  struct Case {
    const char* what;
    Cycle pic;
    int general, red;  // the most transitions in a second, by hand
  } cases[] = {
      // every 6 frames at 60 a second: ten changes in any second, each one
      // a transition when it moves 0.1 from the extreme before it
      {"black and a colour 0.1 (and a hair) brighter", {{black, just}, 6}, 10, 0},
      {"black and a colour a hair under 0.1 brighter", {{black, under}, 6}, 0, 0},
      // up 0.05, up to 0.1, down 0.05, down to 0: the second step up and the
      // second down each complete one; 20 frames a round, three in a second
      {"two steps of 0.05 up, two down", {{black, half, grey(0.1), half}, 5}, 6, 0},
      // the darker state must be below 0.8: grey E7 is 0.799, E8 0.807
      {"grey E7 (0.799) and white", {{0xE7E7E7, white}, 6}, 10, 0},
      {"grey E8 (0.807) and white", {{0xE8E8E8, white}, 6}, 0, 0},
      // red: a move of more than 20 with a saturated red at one end
      {"black and red", {{black, 0xFF0000}, 6}, 10, 10},
      {"black and pink, saturated at neither end", {{black, 0xFF8080}, 6}, 10, 0},
      {"black and dark red 47 (a red quantity of 20.2)", {{black, 0x470000}, 6}, 0, 10},
      {"black and dark red 46 (19.6)", {{black, 0x460000}, 6}, 0, 0},
      // R / (R + G + B): 0.8003 for FF6363, 0.7969 for FF6464
      {"black and FF6363, just a saturated red", {{black, 0xFF6363}, 6}, 10, 10},
      {"black and FF6464, just not", {{black, 0xFF6464}, 6}, 10, 0},
  };
  for (const Case& c : cases) {
    Both b(6, 3, 60);
    b.run(120, [&](int n, int, int) { return c.pic.at(n); });
    const oracle::Readings& o = b.oracle.readings();
    const flash::Result& m = b.meter.result();
    EXPECT_EQ(o.pixel[0], c.general) << c.what;
    EXPECT_EQ(o.pixel[1], c.red) << c.what;
    // every pixel alike: the flashes over a quarter of a region are a pixel's
    EXPECT_EQ(o.rate[0], c.general / 2) << c.what;
    EXPECT_EQ(o.rate[1], c.red / 2) << c.what;
    EXPECT_EQ(m.single.general.transitions, c.general) << c.what << ": the meter";
    EXPECT_EQ(m.single.red.transitions, c.red) << c.what << ": the meter";
    EXPECT_EQ(m.general.rate, c.general / 2) << c.what << ": the meter";
    EXPECT_EQ(m.red.rate, c.red / 2) << c.what << ": the meter";
    EXPECT_EQ(m.general.area, c.general >= 8 ? 1.0 : 0.0) << c.what << ": the meter";
    EXPECT_EQ(m.red.area, c.red >= 8 ? 1.0 : 0.0) << c.what << ": the meter";
  }
}

TEST(Oracle, ARegionsMeanByHand) {
  // Pictures of 31 x 9: regions of 10 x 3 (30 pixels) and 11 x 3 (33).
  constexpr int W = 31, H = 9;
  const std::uint32_t l0 = black, l1 = grey(0.06), l2 = grey(0.12);
  struct Case {
    const char* what;
    int seconds;
    std::uint32_t (*colour)(int n, int x, int y, const std::uint32_t* levels);
    int irisg, irisr, plaing, plainr;  // the most transitions of a region in a second, by hand
  } cases[] = {
      // A block black and white every 5 frames, twelve changes a second:
      // IRIS counts a change when at least a quarter of the region changed:
      // 8 pixels are a quarter of 30 and not of 33, 7 of neither; the plain
      // count follows the mean whatever changed (8 / 30 of a swing, 7 / 30).
      {"a block of 8 pixels", 2,
       [](int n, int x, int y, const std::uint32_t*) { return y == 0 && x < 8 && n / 5 % 2 ? white : black; }, 12, 0, 12, 0},
      {"a block of 7 pixels", 2,
       [](int n, int x, int y, const std::uint32_t*) { return y == 0 && x < 7 && n / 5 % 2 ? white : black; }, 0, 0, 12, 0},
      // The steps on a region's mean. 3 white pixels of 30 move it by 0.1
      // exactly (too few for IRIS); 8 of grey A5 (0.3763) by 0.1003, of A4
      // (0.3712) by 0.0990; 8 of red 85 (a red quantity of 75.07) move
      // IRIS's mean and the mean colour's red quantity by 20.02, of 84
      // (73.84) by 19.69.
      {"3 white pixels of 30", 2,
       [](int n, int x, int y, const std::uint32_t*) { return y == 0 && x < 3 && n / 5 % 2 ? white : black; }, 0, 0, 12, 0},
      {"8 pixels of grey A5", 2,
       [](int n, int x, int y, const std::uint32_t*) -> std::uint32_t { return y == 0 && x < 8 && n / 5 % 2 ? 0xA5A5A5 : black; },
       12, 0, 12, 0},
      {"8 pixels of grey A4", 2,
       [](int n, int x, int y, const std::uint32_t*) -> std::uint32_t { return y == 0 && x < 8 && n / 5 % 2 ? 0xA4A4A4 : black; },
       0, 0, 0, 0},
      {"8 pixels of red 85", 2,
       [](int n, int x, int y, const std::uint32_t*) -> std::uint32_t { return y == 0 && x < 8 && n / 5 % 2 ? 0x850000 : black; },
       0, 12, 0, 12},
      {"8 pixels of red 84", 2,
       [](int n, int x, int y, const std::uint32_t*) -> std::uint32_t { return y == 0 && x < 8 && n / 5 % 2 ? 0x840000 : black; },
       0, 0, 0, 0},
      // the darker mean must be below 0.8
      {"grey E7 (0.799) and white", 2,
       [](int n, int, int, const std::uint32_t*) -> std::uint32_t { return n / 5 % 2 ? white : 0xE7E7E7; }, 12, 0, 12, 0},
      {"grey E8 (0.807) and white", 2,
       [](int n, int, int, const std::uint32_t*) -> std::uint32_t { return n / 5 % 2 ? white : 0xE8E8E8; }, 0, 0, 0, 0},
      // Up 0.06 every 31 frames: IRIS's sum of a second reaches 0.1 with
      // the second step (frame 62), falls under it when the first leaves
      // the second (frame 91) and reaches it again with the third (93), and
      // so on, every 31 frames: two in any second. The plain count sees one
      // rise.
      {"a staircase of 0.06 every 31 frames", 6,
       [](int n, int, int, const std::uint32_t* lv) {
         const int k = n / 31;
         return lv[3 + k];
       },
       2, 0, 1, 0},
      // Up, up, down, down by 0.06 every 5 frames: a change of the other
      // sign starts the sum again, so each second step reaches 0.1 (frames
      // 10, 20, 30...): six in a second. (Kept adding, the sum would swing
      // between 0 and 0.12 and reach it every 20 frames.) The plain count
      // takes the same turns.
      {"up, up, down, down by 0.06", 2,
       [](int n, int, int, const std::uint32_t* lv) {
         static const int step[] = {0, 1, 2, 1};
         return lv[step[n / 5 % 4]];
       },
       6, 0, 6, 0},
      // Red in every other column; the others black or green in turn. The
      // mean colour is a saturated red (red quantity 160, or near it) and
      // then not, and its red quantity drops by more than 20: a red
      // transition of the plain count each time. IRIS's red quantity is the
      // saturated pixels' alone, which do not change; the luminance moves by
      // more than 0.3 and half the pixels change.
      {"the mean colour of red and green", 2,
       [](int n, int x, int, const std::uint32_t*) -> std::uint32_t { return x % 2 ? 0xFF0000 : n / 5 % 2 ? 0x00FF00 : black; },
       12, 0, 12, 12},
      // A checkerboard of red and black, swapped every 5 frames: every pixel
      // flashes, but a region's mean moves by a pixel's worth at most (none
      // in 10 x 3, one pixel of 33 in 11 x 3: a red quantity of 9.7).
      {"a red checkerboard, swapped", 2,
       [](int n, int x, int y, const std::uint32_t*) -> std::uint32_t { return (x + y + n / 5) % 2 ? 0xFF0000 : black; }, 0, 0,
       0, 0},
  };
  std::uint32_t levels[3 + 12];
  levels[0] = l0;
  levels[1] = l1;
  levels[2] = l2;
  for (int k = 0; k < 12; ++k) levels[3 + k] = grey(0.06 * k);
  for (const Case& c : cases) {
    Both b(W, H, 60);
    b.run(60 * c.seconds, [&](int n, int x, int y) { return c.colour(n, x, y, levels); });
    const oracle::Readings& o = b.oracle.readings();
    const flash::Result& m = b.meter.result();
    EXPECT_EQ(o.iris[0], c.irisg) << c.what;
    EXPECT_EQ(o.iris[1], c.irisr) << c.what;
    EXPECT_EQ(o.plain[0], c.plaing) << c.what;
    EXPECT_EQ(o.plain[1], c.plainr) << c.what;
    EXPECT_EQ(m.iris.general.transitions, c.irisg) << c.what << ": the meter";
    EXPECT_EQ(m.iris.red.transitions, c.irisr) << c.what << ": the meter";
    EXPECT_EQ(m.plain.general.transitions, c.plaing) << c.what << ": the meter";
    EXPECT_EQ(m.plain.red.transitions, c.plainr) << c.what << ": the meter";
  }
}

}  // namespace
