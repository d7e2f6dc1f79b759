// The flash meter held to itself and to the oracle: its table of linear
// light is the formula's, its readings are the same whatever history it
// keeps whole and whether it is told the rectangle a frame changed, they
// are the oracle's on a picture of the program, and the smaller regions it
// can measure are the sizes it says.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/replay/present.h"
#include "hosts/shared/flash/meter.h"
#include "tests/oracle.h"

namespace {

// Every reading, and where the worst regions were, in words.
std::string said(const flash::Readings& r) {
  std::ostringstream s;
  s << "per pixel " << r.general.rate << " " << r.general.area << " / " << r.red.rate << " " << r.red.area;
  auto region = [&](const char* what, const flash::Region& g) {
    s << "; " << what << " " << g.transitions << " at " << g.x << "," << g.y << " " << g.w << "x" << g.h << " frame " << g.frame;
  };
  region("iris general", r.iris.general);
  region("iris red", r.iris.red);
  region("plain general", r.plain.general);
  region("plain red", r.plain.red);
  return s.str();
}

// The same, with where the worst single pixels were.
std::string said(const flash::Result& r) {
  std::ostringstream s;
  s << said(static_cast<const flash::Readings&>(r));
  for (const flash::Pixel& p : {r.single.general, r.single.red})
    s << "; one pixel " << p.transitions << " at " << p.x << "," << p.y << " frame " << p.frame;
  return s.str();
}

// A small generator whose sequence is the same everywhere.
struct Draw {
  std::uint64_t s;
  std::uint32_t operator()(std::uint32_t n) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(s >> 33) % n;
  }
};

// Frames that exercise every part of a region's history: a slow rise over
// the whole picture (runs of one sign longer than a second), blocks that
// flicker (transitions close together, signs that turn), saturated reds
// that come and go, and specks.
std::vector<std::vector<std::uint32_t>> mixed(int w, int h, int frames) {
  std::vector<std::vector<std::uint32_t>> out;
  Draw d{12345};
  std::vector<std::uint32_t> f(static_cast<std::size_t>(w) * h, 0);
  for (int n = 0; n < frames; ++n) {
    const std::uint32_t base = static_cast<std::uint32_t>(std::min(255, n * 255 / frames)) * 0x010101u;
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = base;
    for (int b = 0; b < 3; ++b) {  // flickering blocks, in places that move now and then
      const int bx = static_cast<int>((n / 17 + 7 * b) % w), by = static_cast<int>((n / 23 + 5 * b) % h);
      const std::uint32_t c = (n / (2 + b)) % 2 ? 0xFFFFFF : (b == 1 ? 0xFF0000 : 0x202020);
      for (int y = by; y < std::min(h, by + h / 2); ++y)
        for (int x = bx; x < std::min(w, bx + w / 3); ++x) f[static_cast<std::size_t>(y) * w + x] = c;
    }
    for (int k = 0; k < 20; ++k) f[d(static_cast<std::uint32_t>(f.size()))] = d(2) ? 0xFF3030 : d(0x1000000);
    out.push_back(f);
  }
  return out;
}

TEST(FlashMeter, TheLightTableIsTheFormula) {
  for (int v = 0; v < 256; ++v) {
    const double c = v / 255.0;
    const double want = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    EXPECT_EQ(flash::linear(static_cast<std::uint8_t>(v)), want) << v;
    EXPECT_EQ(flash::encode(want), v) << v;
  }
}

// The changes of the last frames are kept whole and older ones only where
// their runs are still open: how many frames are kept whole changes the
// memory, never a reading.
TEST(FlashMeter, TheReadingsAreTheSameWhateverHistoryIsKeptWhole) {
  constexpr int w = 40, h = 20, fps = 30;
  const auto frames = mixed(w, h, 8 * fps);
  std::string first;
  for (int recent : {1, 2, 7, 29, 30, 1000}) {
    flash::Meter::Options o;
    o.recent = recent;
    flash::Meter m(w, h, fps, o);
    for (const auto& f : frames) m.add(f.data());
    const std::string now = said(m.result());
    if (first.empty()) first = now;
    EXPECT_EQ(now, first) << recent << " frames kept whole";
  }
  EXPECT_NE(first.find("iris general"), std::string::npos);
}

// Told the rectangle that changed, the meter visits what it reaches alone:
// the same readings as frames taken whole, the frames before and after it
// too.
TEST(FlashMeter, AFramesRectangleGivesWhatTheWholeFrameGives) {
  constexpr int w = 60, h = 30, fps = 25;
  for (std::uint64_t seed : {777u, 778u, 779u}) {
    Draw d{seed};
    flash::Meter whole(w, h, fps), told(w, h, fps);
    std::vector<std::uint32_t> f(static_cast<std::size_t>(w) * h, 0x404040);
    for (int n = 0; n < 10 * fps; ++n) {
      flash::Meter::Rect r{static_cast<int>(d(w)), static_cast<int>(d(h)), 0, 0};
      r.w = 1 + static_cast<int>(d(static_cast<std::uint32_t>(w - r.x)));
      r.h = 1 + static_cast<int>(d(static_cast<std::uint32_t>(h - r.y)));
      if (n % 7 == 3) r.w = r.h = 0;  // a frame that changes nothing
      const std::uint32_t c = d(4) == 0 ? 0xFF0000 : (d(2) ? 0xFFFFFF : 0x000000);
      for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) f[static_cast<std::size_t>(y) * w + x] = (x + y) % 3 ? c : 0x808080;
      whole.add(f.data());
      told.add(f.data(), r);
      if (n % 50 == 49) {  // and a frame held
        whole.repeat(40);
        told.repeat(40);
      }
    }
    EXPECT_EQ(said(told.result()), said(whole.result())) << seed;
    EXPECT_EQ(told.result().frames, whole.result().frames) << seed;
    EXPECT_GE(whole.result().general.rate, 1) << seed << ": the frames flash";
  }
}

// The program's own frames, menu and Weave fast: every reading of the
// meter is the oracle's.
TEST(FlashMeter, EveryReadingIsTheOraclesOnTheProgramsFrames) {
  for (int picture : {0, 3}) {
    present::Run run;
    run.picture = picture;
    run.speed = 100000;
    run.seconds = 2.5;
    flash::Meter m(flash::gridw, flash::gridh, run.hz);
    oracle::Meter o(flash::gridw, flash::gridh, run.hz);
    std::vector<std::uint32_t> grid(static_cast<std::size_t>(flash::gridw) * flash::gridh);
    present::replay(run, [&](long, const vga::Frame& f, const std::uint32_t*) {
      flash::togrid(f, grid.data());
      m.add(grid.data());
      o.add(grid.data());
    });
    const flash::Result& r = m.result();
    const oracle::Readings& w = o.readings();
    EXPECT_EQ(r.single.general.transitions, w.pixel[0]) << picture;
    EXPECT_EQ(r.single.red.transitions, w.pixel[1]) << picture;
    EXPECT_EQ(r.general.rate, w.rate[0]) << picture;
    EXPECT_EQ(r.red.rate, w.rate[1]) << picture;
    EXPECT_EQ(r.general.area, w.area[0]) << picture;
    EXPECT_EQ(r.red.area, w.area[1]) << picture;
    EXPECT_EQ(r.iris.general.transitions, w.iris[0]) << picture;
    EXPECT_EQ(r.iris.red.transitions, w.iris[1]) << picture;
    EXPECT_EQ(r.plain.general.transitions, w.plain[0]) << picture;
    EXPECT_EQ(r.plain.red.transitions, w.plain[1]) << picture;
    EXPECT_FALSE(r.pass()) << picture << ": the model's frames flash at this speed";
  }
}

// Regions of a sixth, when asked for: a block of 20 x 10 black and white
// every 3 frames is all of a sixth of 120 x 60 (20 x 10), an eighth of a
// third (40 x 20); the limit's regions are measured as before.
TEST(FlashMeter, SmallerRegionsAreASixthEachWay) {
  constexpr int w = 120, h = 60, fps = 60;
  flash::Meter::Options o;
  o.small = true;
  flash::Meter small(w, h, fps, o), plain(w, h, fps);
  std::vector<std::uint32_t> f(static_cast<std::size_t>(w) * h);
  for (int n = 0; n < 2 * fps; ++n) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) f[static_cast<std::size_t>(y) * w + x] = x >= 50 && x < 70 && y >= 20 && y < 30 && n / 3 % 2 ? 0xFFFFFF : 0;
    small.add(f.data());
    plain.add(f.data());
  }
  const flash::Result& r = small.result();
  EXPECT_FALSE(plain.result().smaller);
  ASSERT_TRUE(r.smaller);
  EXPECT_EQ(said(r), said(plain.result())) << "the limit's regions";
  EXPECT_EQ(r.general.rate, 0) << "an eighth of a third";
  EXPECT_EQ(r.general.area, 200.0 / 800.0);
  EXPECT_EQ(r.small.general.rate, 10) << "all of a sixth: twenty changes a second";
  EXPECT_EQ(r.small.general.area, 1.0);
  EXPECT_EQ(r.small.iris.general.transitions, 20);
  // where: a region of a sixth holding a quarter of the block at least
  const flash::Region& at = r.small.iris.general;
  EXPECT_EQ(at.w, 20);
  EXPECT_EQ(at.h, 10);
  EXPECT_GE((20 - std::abs(at.x - 50)) * (10 - std::abs(at.y - 20)), 50) << at.x << ", " << at.y;
}

}  // namespace
