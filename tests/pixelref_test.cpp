// The guard held frame for frame to the plain one (pixelref.h): sharing
// pasts between pixels, the memo of decisions, runs, the indexed palette and
// states joined again show exactly what a past for every pixel shows, on
// pictures and speeds where the guard holds pixels back by both stages, and
// across switches.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hosts/replay/present.h"
#include "hosts/shared/flash/guard.h"
#include "hosts/shared/input/pictures.h"
#include "tests/pixelref.h"

namespace {

TEST(PlainGuard, TheGuardShowsWhatAPastForEveryPixelShows) {
  struct Case {
    int picture;
    std::int64_t speed;
    int hz;
    std::uint64_t switches;  // a session of switches with this seed (0: none)
    bool regions;            // whether the region stage holds pixels back in it
  } cases[] = {
      {1, 10000, 60, 0, true},     {3, 10000000, 60, 0, true}, {8, 10000000, 144, 0, true},
      {5, 3000, 60, 0, false},     {0, 10000, 60, 1, true},
  };
  for (const auto& c : cases) {
    const std::string what = c.switches ? "switching, seed " + std::to_string(c.switches)
                                        : std::string(pictures::name(c.picture)) + " at " + std::to_string(c.speed) +
                                              " passes/s, " + std::to_string(c.hz) + " Hz";
    present::Run run;
    run.picture = c.picture;
    run.speed = c.speed;
    run.hz = c.hz;
    run.seconds = 3;
    if (c.switches) {
      run.seconds = 6;
      run.session = present::switches(c.switches, c.speed, run.seconds);
    }
    flash::Guard real;
    pixelref::Guard plain;
    std::vector<std::uint32_t> a(flash::gridw * flash::gridh), b(a.size()), model(a.size());
    long frames = 0, differ = 0, unsettled = 0, regionheld = 0, acted = 0, presented = 0;
    present::replay(run, [&](long n, const vga::Frame& f, const std::uint32_t* guarded) {
      const double t = static_cast<double>(n) / c.hz;
      real.present(f, t, a.data());
      plain.present(f, t, b.data());
      flash::togrid(f, model.data());
      differ += std::memcmp(a.data(), b.data(), a.size() * 4) != 0;
      presented += std::memcmp(a.data(), guarded, a.size() * 4) != 0;
      unsettled += real.settled() != plain.settled() || real.regionheld() != plain.regionheld();
      regionheld += real.regionheld() != 0;
      acted += std::memcmp(a.data(), model.data(), a.size() * 4) != 0;
      ++frames;
    });
    EXPECT_EQ(differ, 0) << what << ": frames the plain guard shows otherwise";
    EXPECT_EQ(unsettled, 0) << what << ": frames settled by one and not the other";
    EXPECT_EQ(presented, 0) << what << ": frames the presenter shows otherwise";
    // the cases are chosen so that the stages they are for act
    std::printf("%s: %ld frames, the guard acted in %ld, the regions held pixels in %ld\n", what.c_str(), frames, acted,
                regionheld);
    EXPECT_GT(acted, 0) << what;
    EXPECT_EQ(regionheld > 0, c.regions) << what;
  }
}

}  // namespace
