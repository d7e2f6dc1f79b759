// The menu and all eight displays at 1000, 10000 and 10^7 passes a second,
// 60 and 144 Hz, three seeds, ten seconds each: the frames the guard shows
// pass every time, and the model's own frames fail where a person would be
// at risk, so the measurement can fail.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <tuple>

#include "hosts/common/pictures.h"
#include "hosts/replay/present.h"

namespace {

using Param = std::tuple<int, std::int64_t, int>;  // picture, speed, refresh rate

class FlashMatrix : public ::testing::TestWithParam<Param> {};

std::string said(const flash::Result& r) {
  std::ostringstream s;
  s << "general " << r.general.rate << "/s over " << 100 * r.general.area << " %, red " << r.red.rate << "/s over "
    << 100 * r.red.area << " %";
  return s.str();
}

TEST_P(FlashMatrix, GuardedPassesAndTheModelFailsWhereExpected) {
  const auto [picture, speed, hz] = GetParam();
  int failures = 0;
  for (std::int32_t seed : {1766361600, 1234567, 987654321}) {
    present::Run run;
    run.picture = picture;
    run.speed = speed;
    run.hz = hz;
    run.seconds = 10;
    run.time = seed;
    const present::Outcome o = present::measure(run);
    ASSERT_EQ(o.frames, 10 * hz);
    EXPECT_TRUE(o.guarded.pass()) << "time " << seed << ", guarded: " << said(o.guarded);
    EXPECT_LE(o.guarded.general.rate, 2) << "time " << seed;
    EXPECT_LE(o.guarded.red.rate, 2) << "time " << seed;
    failures += !o.model.pass();
    RecordProperty("time" + std::to_string(seed), said(o.model) + "; guarded " + said(o.guarded));
  }
  // Without the guard: every picture fails at 10000 and 10^7 passes a
  // second, and the menu already at the default speed.
  if (speed >= 10000 || picture == 0) {
    EXPECT_GT(failures, 0) << "the model's frames all passed";
  }
}

std::string name(const ::testing::TestParamInfo<Param>& i) {
  const auto [picture, speed, hz] = i.param;
  std::string n = pictures::name(picture);
  for (char& ch : n)
    if (ch == '-') ch = '_';
  return n + "_" + std::to_string(speed) + "_" + std::to_string(hz) + "Hz";
}

INSTANTIATE_TEST_SUITE_P(Pictures, FlashMatrix,
                         ::testing::Combine(::testing::Range(0, 9), ::testing::Values(1000, 10000, 10000000),
                                            ::testing::Values(60, 144)),
                         name);

// Where no risk is found the guard shows the model's frames exactly.
TEST(FlashGuardFidelity, SafePicturesAreShownAsTheModelHasThem) {
  struct Case {
    int picture;
    std::int64_t speed;
    double same;  // at least this share of the pixels exactly as the model's
  } cases[] = {{0, 70, 1.0}, {7, 1000, 1.0}, {3, 70, 1.0}, {1, 70, 1.0}, {8, 1000, 0.999}};
  for (const auto& c : cases) {
    present::Run run;
    run.picture = c.picture;
    run.speed = c.speed;
    run.seconds = 10;
    const present::Outcome o = present::measure(run);
    EXPECT_TRUE(o.model.pass()) << pictures::name(c.picture);
    EXPECT_GE(o.same, c.same) << pictures::name(c.picture) << " at " << c.speed << ": " << o.diff;
  }
}

}  // namespace
