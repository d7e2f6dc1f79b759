// The guard against the region readings, measured by the oracle of
// transitions (oracle.h, written from the rule apart from the guard and the
// meter) on what it shows: the pictures that flash above the limit by the
// mean of a region come through within it, at both widths of a region.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "hosts/replay/present.h"
#include "hosts/shared/formats/gif.h"
#include "hosts/shared/formats/gifread.h"
#include "hosts/shared/input/pictures.h"
#include "hosts/shared/flash/flash.h"
#include "hosts/shared/flash/guard.h"
#include "hosts/shared/flash/regions.h"
#include "hosts/shared/flash/rule.h"
#include "tests/gifread.h"
#include "tests/oracle.h"
#include "tests/scratch.h"

namespace {

// The oracle's region readings, each the most transitions one region made
// in a second: the plain count's luminance and red, IRIS's luminance and red.
struct Most {
  int of[4];
  bool pass() const { return of[0] <= 6 && of[1] <= 6 && of[2] <= 6 && of[3] <= 6; }
};
Most most(const oracle::Meter& m) {
  const oracle::Readings& r = m.readings();
  return {{r.plain[0], r.plain[1], r.iris[0], r.iris[1]}};
}

struct Case {
  int picture;
  std::int64_t speed;
  int hz;
  bool modelfails;  // whether the model's own frames fail a region reading
};

class RegionGuard : public ::testing::TestWithParam<Case> {};

TEST_P(RegionGuard, GuardedFramesKeepEveryRegionReadingWithinTheLimit) {
  const Case c = GetParam();
  present::Run run;
  run.picture = c.picture;
  run.speed = c.speed;
  run.hz = c.hz;
  run.seconds = 6;
  oracle::Meter model(flash::gridw, flash::gridh, c.hz, false), guarded(flash::gridw, flash::gridh, c.hz, false);
  std::vector<std::uint32_t> grid(flash::gridw * flash::gridh);
  present::replay(run, [&](long, const vga::Frame& f, const std::uint32_t* shown) {
    flash::togrid(f, grid.data());
    model.add(grid.data());
    guarded.add(shown);
  });
  const Most mm = most(model), gm = most(guarded);
  const int* m = mm.of;
  const int* g = gm.of;
  std::printf("picture %d at %lld/s, %d Hz: transitions a second, model %d %d %d %d, guarded %d %d %d %d\n", c.picture,
              static_cast<long long>(c.speed), c.hz, m[0], m[1], m[2], m[3], g[0], g[1], g[2], g[3]);
  for (int k = 0; k < 4; ++k) EXPECT_LE(g[k], flash::rule::most) << "reading " << k;
  EXPECT_EQ(!mm.pass(), c.modelfails);
}

INSTANTIATE_TEST_SUITE_P(Pictures, RegionGuard,
                         ::testing::Values(Case{0, 1000, 60, true}, Case{1, 3000, 60, true}, Case{1, 10000, 60, true},
                                           Case{2, 100000, 60, true}, Case{3, 10000000, 60, true},
                                           Case{7, 100000, 60, true}, Case{0, 1000, 144, true}),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           std::string n = pictures::name(i.param.picture);
                           for (char& ch : n)
                             if (ch == '-') ch = '_';
                           return n + "_" + std::to_string(i.param.speed) + "_" + std::to_string(i.param.hz) + "Hz";
                         });

}  // namespace

namespace {

// A guarded recording of Shades at ten million passes a second, of many
// lengths, limited as the window's recordings are: played as a browser
// plays it, looping (each frame for its delay, twice over), every region
// reading stays within the limit.
TEST(RegionGuardRecording, EveryLengthKeepsEveryRegionReadingWhenItLoops) {
  const Scratch file("region-recording.gif");
  for (const int frames : {2, 3, 5, 8, 13, 21, 34, 55, 89, 144}) {
    gif::Writer wr;
    wr.limit(true);
    std::string err;
    ASSERT_TRUE(wr.open(file.path, 320, 240, err)) << err;
    present::Run run;
    run.picture = 1;
    run.speed = 10000000;
    run.seconds = frames / 60.0;
    bool ok = true;
    present::replay(run, [&](long n, const vga::Frame&, const std::uint32_t* guarded) {
      const int cs = static_cast<int>((n + 1) * 100 / 60 - n * 100 / 60);
      if (ok) ok = wr.add(guarded, flash::gridw, flash::gridh, cs, err);
    });
    ASSERT_TRUE(ok) << err;
    ASSERT_TRUE(wr.close(err)) << err;
    ASSERT_TRUE(wr.place(file.path, files::Mode::replace, err)) << err;
    const Gif g = readgif(file.path);
    ASSERT_TRUE(g.ok);
    oracle::Meter m(g.w, g.h, 100, false);
    for (int play = 0; play < 2; ++play)
      for (const GifFrame& f : g.frames)
        for (int k = 0; k < std::max(1, f.delay); ++k) m.add(f.rgb.data());
    const Most mo = most(m);
    const int* c = mo.of;
    EXPECT_TRUE(mo.pass()) << frames << " frames: " << c[0] << " " << c[1] << " " << c[2] << " " << c[3];
    // The loop's joining change (which the file's first frame reserves a
    // place for) can bring an accumulated reading's transition a frame
    // early, so those may reach six, three flashes; the plain ones keep five.
    EXPECT_LE(c[0], 5) << frames << " frames";
    EXPECT_LE(c[1], 5) << frames << " frames";
  }
}

}  // namespace

namespace {

// Regions larger than the screen grid's (a recording of 640 x 480: 214 x 160
// pixels a region): black and white every frame through the region stage
// alone, as a recording's limit runs it. Its sums stay within their 32 bits
// and what it shows keeps every reading within the limit.
TEST(RegionGuardLarge, AFullScreenFlickerIsKeptToTheLimitInLargeRegions) {
  constexpr int w = 640, h = 480, fps = 60;
  flash::Regions regions;
  regions.reset(w, h);
  oracle::Meter m(w, h, fps, false);
  std::vector<std::uint32_t> next(static_cast<std::size_t>(w) * h);
  int shownwhite = 0;
  for (int n = 0; n < 2 * fps; ++n) {
    std::fill(next.begin(), next.end(), n % 2 ? 0xFFFFFFu : 0x000000u);
    regions.limit(next.data(), static_cast<std::uint32_t>(n * 1000000LL / fps));
    regions.commit(static_cast<std::uint32_t>(n * 1000000LL / fps));
    m.add(next.data());
    shownwhite += next[0] == 0xFFFFFFu;
  }
  const Most c = most(m);
  for (int k = 0; k < 4; ++k) EXPECT_LE(c.of[k], 5) << "reading " << k;
  EXPECT_GT(shownwhite, 0) << "the first changes are let through";
}

}  // namespace

namespace {

// A frame may be asked again before it is taken, with some of its changes
// put back (a recording does, when the regions keep some of them and its
// colour table is made again). What is taken is then what the last asking
// had: a region stage asked a picture and then the same picture with every
// change put back follows the flicker after it exactly as one asked only
// the second time.
TEST(RegionGuardAskedAgain, WhatIsTakenIsWhatTheLastAskingHad) {
  constexpr int w = 60, h = 30, fps = 60;
  flash::Regions again, once;
  again.reset(w, h);
  once.reset(w, h);
  const auto n = static_cast<std::size_t>(w) * h;
  std::vector<std::uint32_t> a(n), b(n);
  std::vector<std::uint8_t> heldagain(n), heldonce(n);
  const auto at = [](int k) { return static_cast<std::uint32_t>(k * 1000000LL / fps); };
  // the first picture, black
  for (auto* r : {&again, &once}) {
    std::fill(a.begin(), a.end(), 0x000000u);
    r->limit(a.data(), at(0));
    r->commit(at(0));
  }
  // the second: asked white, then black again, and taken
  std::fill(a.begin(), a.end(), 0xFFFFFFu);
  again.limit(a.data(), at(1));
  std::fill(a.begin(), a.end(), 0x000000u);
  again.limit(a.data(), at(1));
  again.commit(at(1));
  std::fill(b.begin(), b.end(), 0x000000u);
  once.limit(b.data(), at(1));
  once.commit(at(1));
  // then white and black in turn for two seconds, through both
  int differ = 0, held = 0;
  for (int k = 2; k < 2 * fps; ++k) {
    const std::uint32_t c = k % 2 ? 0x000000u : 0xFFFFFFu;
    std::fill(a.begin(), a.end(), c);
    std::fill(b.begin(), b.end(), c);
    std::fill(heldagain.begin(), heldagain.end(), 0);
    std::fill(heldonce.begin(), heldonce.end(), 0);
    again.limit(a.data(), at(k), heldagain.data());
    once.limit(b.data(), at(k), heldonce.data());
    again.commit(at(k));
    once.commit(at(k));
    differ += a != b || heldagain != heldonce;
    held += heldonce[0];
  }
  EXPECT_EQ(differ, 0) << "frames shown otherwise";
  EXPECT_GT(held, 0) << "the flicker is held back";
}

}  // namespace
