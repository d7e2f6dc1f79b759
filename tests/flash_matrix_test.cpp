// The menu and all eight displays at 1000, 3000, 10^4, 10^5 and 10^7 passes
// a second, 60 and 144 Hz (ten seconds at 60, five at 144), and sessions of
// a person switching between the menu and the displays: the frames the guard shows
// pass every reading (per pixel, and the means of regions by IRIS's rule
// and by the plain count), and the model's own frames fail where a person
// would be at risk, so the measurement can fail. Recordings of the guard's
// frames keep to its limit too.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <tuple>

#include "hosts/shared/flash/rule.h"
#include "hosts/shared/formats/gif.h"
#include "hosts/shared/formats/gifread.h"
#include "hosts/shared/input/pictures.h"
#include "hosts/replay/present.h"
#include "tests/scratch.h"

namespace {

std::string said(const flash::Result& r) {
  std::ostringstream s;
  s << "per pixel general " << r.general.rate << "/s over " << 100 * r.general.area << " %, red " << r.red.rate
    << "/s over " << 100 * r.red.area << " %; region means by IRIS's rule " << r.iris.general.rate() << "/"
    << r.iris.red.rate() << ", plain " << r.plain.general.rate() << "/" << r.plain.red.rate();
  return s.str();
}

// What the guarded frames keep to, by every reading: over a quarter of a
// region at most two flashes a second, each region's mean at most the
// limit, and every single pixel at most five transitions in any second, by
// the meter's exact count (Texture at 10^7 and 144 Hz once had a pixel at
// (3, 104) rise 0.1000000033 from its valley, a transition the guard did
// not count, and Weave at 10^7 and 60 Hz one at (174, 86) make seven).
void guardedpasses(const flash::Result& r, const std::string& what) {
  EXPECT_TRUE(r.pass()) << what << ", guarded: " << said(r);
  EXPECT_LE(r.general.rate, 2) << what;
  EXPECT_LE(r.red.rate, 2) << what;
  for (const flash::Pixel* p : {&r.single.general, &r.single.red})
    EXPECT_LE(p->transitions, flash::rule::budget)
        << what << ": " << (p == &r.single.general ? "general" : "red") << " at pixel " << p->x << ", " << p->y
        << " in the second to frame " << p->frame;
}

// The clock times the cases start at: the matrix whole at the first, the
// cases that tell most at the other two (the menu's background and the
// displays' colours follow the time, so the same picture flashes
// differently at each).
constexpr int timeA = 1766361600, timeB = 1767225600, timeC = 1735689600;

// The cases' names: picture_speed_rateHz (at the first time), with _at and
// the time at the others; seedN_speed_rateHz.
std::string name(int picture, std::int64_t speed, int hz, int time) {
  std::string n = pictures::name(picture);
  for (char& ch : n)
    if (ch == '-') ch = '_';
  n += "_" + std::to_string(speed) + "_" + std::to_string(hz) + "Hz";
  return time == timeA ? n : n + "_at" + std::to_string(time);
}
std::string sessionname(std::uint64_t seed, std::int64_t speed, int hz) {
  return "seed" + std::to_string(seed) + "_" + std::to_string(speed) + "_" + std::to_string(hz) + "Hz";
}

using Param = std::tuple<int, std::int64_t, int, int>;  // picture, speed, refresh rate, clock time

class FlashMatrix : public ::testing::TestWithParam<Param> {};

// The least speed at which the model's own frames flash above the limit by
// IRIS's rule on the means of regions, as measured at time 1766361600 (0:
// at none of the five). At 144 Hz a frame's change is smaller, and fewer
// reach a quarter of a region.
std::int64_t irisfrom(int picture, int hz) {
  static constexpr std::int64_t at60[] = {1000, 3000, 1000, 3000, 3000, 10000, 10000, 10000, 0};
  static constexpr std::int64_t at144[] = {1000, 3000, 3000, 10000, 10000, 100000, 100000, 100000, 0};
  return (hz == 60 ? at60 : at144)[picture];
}

TEST_P(FlashMatrix, GuardedPassesEveryReadingAndTheModelFailsWhereExpected) {
  const auto [picture, speed, hz, time] = GetParam();
  present::Run run;
  run.picture = picture;
  run.speed = speed;
  run.hz = hz;
  // ten seconds at 60 Hz; at 144 Hz five, as many frames as twelve at 60
  run.seconds = hz > 100 ? 5 : 10;
  run.time = time;
  const present::Outcome o = present::replay(run);
  ASSERT_EQ(o.frames, static_cast<long>(run.seconds) * hz);
  guardedpasses(o.guarded, pictures::name(picture));
  RecordProperty("model", said(o.model));
  RecordProperty("guarded", said(o.guarded));
  // The model's frames: per pixel, every picture fails from 10^4 passes a
  // second and the menu at every speed; by IRIS's rule, from the speeds
  // above (at the first time), and Twinkle (small specks) never.
  if (time == timeA) {
    const std::int64_t from = irisfrom(picture, hz);
    EXPECT_EQ(o.model.iris.pass(), from == 0 || speed < from) << "the model's frames: " << said(o.model);
  } else if (picture == 8) {
    EXPECT_TRUE(o.model.iris.pass()) << "the model's frames: " << said(o.model);
  }
  if (speed >= 10000 || picture == 0) {
    EXPECT_FALSE(o.model.pixels()) << "the model's frames: " << said(o.model);
  }
}

std::string paramname(const ::testing::TestParamInfo<Param>& i) {
  const auto [picture, speed, hz, time] = i.param;
  return name(picture, speed, hz, time);
}

INSTANTIATE_TEST_SUITE_P(Pictures, FlashMatrix,
                         ::testing::Combine(::testing::Range(0, 9), ::testing::Values(1000, 3000, 10000, 100000, 10000000),
                                            ::testing::Values(60, 144), ::testing::Values(timeA)),
                         paramname);
// At the other two times: every picture at the default speed and at 10^4
// at 60 Hz, and at 10^7 the cases where regions one column narrower or
// single pixels once escaped (the menu and Texture at 144 Hz, Shades at 60
// and 144, Weave at 60).
INSTANTIATE_TEST_SUITE_P(OtherTimes, FlashMatrix,
                         ::testing::Combine(::testing::Range(0, 9), ::testing::Values(1000, 10000),
                                            ::testing::Values(60), ::testing::Values(timeB, timeC)),
                         paramname);
INSTANTIATE_TEST_SUITE_P(OtherTimesFastest, FlashMatrix,
                         ::testing::Values(Param{0, 10000000, 144, timeB}, Param{7, 10000000, 144, timeB},
                                           Param{1, 10000000, 60, timeB}, Param{1, 10000000, 144, timeB},
                                           Param{3, 10000000, 60, timeB}, Param{0, 10000000, 144, timeC},
                                           Param{7, 10000000, 144, timeC}, Param{1, 10000000, 60, timeC},
                                           Param{1, 10000000, 144, timeC}, Param{3, 10000000, 60, timeC}),
                         paramname);

// A person switching between the menu and the displays every 0.5 to 2 s:
// the menu is 640 x 200, a display 320 x 200, and both fill the screen, so
// the guard must follow what is shown across each switch.
using Session = std::tuple<std::uint64_t, std::int64_t, int>;  // seed, speed, refresh rate

class FlashSessions : public ::testing::TestWithParam<Session> {};

TEST_P(FlashSessions, GuardedPassesEveryReadingAcrossSwitches) {
  const auto [seed, speed, hz] = GetParam();
  present::Run run;
  run.speed = speed;
  run.hz = hz;
  run.seconds = 20;
  run.session = present::switches(seed, speed, run.seconds);
  const present::Outcome o = present::replay(run);
  ASSERT_EQ(o.frames, 20 * hz);
  EXPECT_GE(o.switches, 10) << "seed " << seed;  // 20 s of 0.5 to 2 s each
  guardedpasses(o.guarded, "seed " + std::to_string(seed));
  RecordProperty("model", said(o.model));
  RecordProperty("guarded", said(o.guarded));
  // the menu alone fails at the default speed, every picture at 10^4
  EXPECT_FALSE(o.model.pass()) << "seed " << seed << ", the model's frames: " << said(o.model);
}

std::string sessionparamname(const ::testing::TestParamInfo<Session>& i) {
  const auto [seed, speed, hz] = i.param;
  return sessionname(seed, speed, hz);
}

INSTANTIATE_TEST_SUITE_P(Switching, FlashSessions,
                         ::testing::Values(Session{1, 1000, 60}, Session{2, 1000, 144}, Session{3, 10000, 60},
                                           Session{4, 10000, 144}),
                         sessionparamname);

// Where no risk is found the guard shows the model's frames exactly, but
// for a pixel's two transitions closer than a fifth of a second apart,
// which it spaces out (a few of Texture's and Twinkle's specks).
TEST(FlashGuardFidelity, SafePicturesAreShownAsTheModelHasThem) {
  struct Case {
    int picture;
    std::int64_t speed;
    double same;  // at least this share of the pixels exactly as the model's
  } cases[] = {{0, 70, 1.0}, {7, 1000, 0.999}, {3, 70, 1.0}, {1, 70, 1.0}, {8, 1000, 0.999}};
  for (const auto& c : cases) {
    present::Run run;
    run.picture = c.picture;
    run.speed = c.speed;
    run.seconds = 10;
    const present::Outcome o = present::replay(run);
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
    present::replay(run, [&](long n, const vga::Frame&, const std::uint32_t* guarded) {
      if (n % c.every || !ok) return;
      const int cs = static_cast<int>((n + c.every) * 100 / 60 - n * 100 / 60);
      ok = wr.add(guarded, flash::gridw, flash::gridh, cs, err);
    });
    ASSERT_TRUE(ok) << err;
    EXPECT_GT(wr.deferred(), 0) << "every " << c.every << ": no pixel was shown late";
    ASSERT_TRUE(wr.close(err)) << err;
    ASSERT_TRUE(wr.place(path, files::Mode::replace, err)) << err;
    flash::Result r;
    ASSERT_TRUE(gif::meter(path, r, err)) << err;
    EXPECT_EQ(r.pass(), c.passes) << "every " << c.every << ", limit " << c.limit << ": " << said(r);
    if (c.limit) {
      EXPECT_LE(r.general.rate, 2) << "every " << c.every << ": " << said(r);
      EXPECT_LE(r.red.rate, 2) << "every " << c.every << ": " << said(r);
    }
  }
}

}  // namespace
