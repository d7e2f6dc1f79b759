// The menu and all eight displays at 1000, 10000 and 10^7 passes a second,
// 60 and 144 Hz, three seeds, ten seconds each: the frames the guard shows
// pass every time, and the model's own frames fail where a person would be
// at risk, so the measurement can fail. Recordings of the guard's frames
// keep to its limit too.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <tuple>

#include "hosts/shared/formats/gif.h"
#include "hosts/shared/input/pictures.h"
#include "hosts/replay/present.h"
#include "tests/scratch.h"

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

// A recording of the guard's frames, as the window makes one: Shades at
// 10^7 passes a second changes every pixel in every frame, and the guard's
// part-way colours need more than a table's 255, so pixels are shown late
// and the recording's time runs apart from the guard's (a 60 Hz frame is
// written for 2 cs, every fourth frame for 7). Left to itself the file
// bunches transitions past the standard's limit; the writer's own limit
// keeps it to two flashes a second.
TEST(FlashGuardRecording, KeepsTheLimitOnItsOwnTimeLine) {
  struct Case {
    int every;  // frames of 60 Hz recorded: every one, every fourth
    bool limit, passes;
  } cases[] = {{1, false, false}, {1, true, true}, {4, true, true}};
  const Scratch file("flash-recording.gif");
  const std::string& path = file.path;
  for (const auto& c : cases) {
    gif::Writer wr;
    wr.limit(c.limit);
    std::string err;
    ASSERT_TRUE(wr.open(path, 640, 480, err)) << err;
    present::Run run;
    run.picture = 1;
    run.speed = 10000000;
    run.seconds = 6;
    bool ok = true;
    present::measure(run, [&](long n, const vga::Frame& model, const std::uint32_t* guarded) {
      if (n % c.every || !ok) return;
      const int cs = static_cast<int>((n + c.every) * 100 / 60 - n * 100 / 60);
      ok = wr.add(guarded, flash::gridw, flash::gridh, cs, err);
    });
    ASSERT_TRUE(ok) << err;
    EXPECT_GT(wr.deferred(), 0) << "every " << c.every << ": no pixel was shown late";
    ASSERT_TRUE(wr.close(err)) << err;
    ASSERT_TRUE(wr.place(path, files::Mode::replace, err)) << err;
    flash::Result r;
    ASSERT_TRUE(gif::measure(path, r, err)) << err;
    EXPECT_EQ(r.pass(), c.passes) << "every " << c.every << ", limit " << c.limit << ": " << said(r);
    if (c.limit) {
      EXPECT_LE(r.general.rate, 2) << "every " << c.every << ": " << said(r);
      EXPECT_LE(r.red.rate, 2) << "every " << c.every << ": " << said(r);
    }
  }
}

}  // namespace
