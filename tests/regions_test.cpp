// The guard against the region readings, measured by the plain reference
// (regionref.h) on what it shows: the pictures that flash above the limit
// by the mean of a region come through within it.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "hosts/replay/present.h"
#include "hosts/shared/flash/guard.h"
#include "tests/regionref.h"

namespace {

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
  regionref::Meter model(flash::gridw, flash::gridh, c.hz), guarded(flash::gridw, flash::gridh, c.hz);
  std::vector<std::uint32_t> grid(flash::gridw * flash::gridh);
  present::measure(run, [&](long, const vga::Frame& f, const std::uint32_t* shown) {
    flash::togrid(f, grid.data());
    model.add(grid.data());
    guarded.add(shown);
  });
  const auto& m = model.counts().most;
  const auto& g = guarded.counts().most;
  std::printf("picture %d at %lld/s, %d Hz: transitions a second, model %d %d %d %d, guarded %d %d %d %d\n", c.picture,
              static_cast<long long>(c.speed), c.hz, m[0], m[1], m[2], m[3], g[0], g[1], g[2], g[3]);
  for (int k = 0; k < 4; ++k) EXPECT_LE(g[k], 5) << "reading " << k;
  EXPECT_EQ(!model.counts().pass(), c.modelfails);
}

INSTANTIATE_TEST_SUITE_P(Pictures, RegionGuard,
                         ::testing::Values(Case{0, 1000, 60, true}, Case{1, 3000, 60, true}, Case{1, 10000, 60, true},
                                           Case{2, 100000, 60, true}, Case{3, 10000000, 60, true},
                                           Case{7, 100000, 60, true}, Case{0, 1000, 144, true}));

}  // namespace
