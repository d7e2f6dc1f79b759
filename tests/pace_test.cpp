// The pace every live host keeps (hosts/shared/pace/): the key tests each
// frame grants, what a refill does next (see a key, grant now, sleep, let a
// frame go at max), the refresh taken from a browser's frames, the rate
// reached, the speed steps and setting (typist_test.cpp: the keys typed for
// the person).
// Driven as the hosts drive it, with times passed in; counted in frames and
// passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/shared/pace/histogram.h"
#include "hosts/shared/pace/pacing.h"

namespace {

TEST(Pacing, TestsDueByTheClock) {
  struct Case {
    std::uint64_t ticks, freq;
    std::int64_t speed, want;
  } cases[] = {
      {0, 1000000000, 1000, 0},           {1000000000, 1000000000, 1000, 1000},
      {16666666, 1000000000, 1000, 16},   {16666667, 1000000000, 1000, 16},
      {999999, 1000000000, 1000, 0},      {1000000, 1000000000, 1000, 1},
      {1000000000, 1000000000, 1, 1},     {999999999, 1000000000, 1, 0},
      // a year of nanoseconds at the top speed does not overflow
      {31536000000000000ULL, 1000000000, 1000000000, 31536000000000000LL},
      {3, 2, 5, 7},
  };
  for (const auto& c : cases) EXPECT_EQ(pace::testsdue(c.ticks, c.freq, c.speed), c.want) << c.ticks;
}

// How a host's frames begin: by the pacer's own clock (the window), or by
// another's, told to the pacer as each begins (the page: the browser's
// animation frames, Pacer::begin).
enum Clock { own, told };
const char* name(Clock c) { return c == own ? "own frames" : "frames told"; }

// A Pacer driven frame by frame as the host drives it: wake at the frame it
// names, grant what is due then.
struct Paced {
  pace::Pacer p;
  Clock clock;
  std::int64_t now = 0, granted = 0;
  std::vector<std::int64_t> grants;
  Paced(int hz, std::int64_t rate, Clock c = own) : p(hz), clock(c) { p.restart(0, rate); }
  void wake(std::int64_t at) {
    now = at;
    if (clock == told) p.begin(now, p.period());
  }
  void frames(int n, std::int64_t late = 0) {  // late: how long past its time each wake-up comes
    for (int i = 0; i < n; ++i) {
      wake(std::max(now, p.nextframe(now)) + late);
      const std::int64_t g = p.grant(now);
      p.granted(g);
      granted += g;
      grants.push_back(g);
    }
  }
};

TEST(Pacing, EachFrameGrantsWhatTheClockHasMadeDue) {
  struct Case {
    int hz;
    std::int64_t rate;
    int frames;
    std::int64_t total, lo, hi;  // tests in all; the least and most one frame grants
  } cases[] = {
      {60, 1000, 600, 9999, 16, 17},       // ten seconds at the default speed
      {60, 60, 60, 59, 0, 1},              // one a frame, one short of the second's end
      {60, 1, 600, 9, 0, 1},               // below the refresh rate: most frames grant none
      {144, 1000, 144, 999, 6, 7},
      {50, 1000000000, 50, 1000000000, 20000000, 20000000},  // the top speed, 20 ms frames
  };
  for (const auto& c : cases) {
    Paced r(c.hz, c.rate);
    r.frames(c.frames);
    EXPECT_EQ(r.granted, c.total) << c.hz << " Hz, " << c.rate << "/s";
    EXPECT_EQ(*std::min_element(r.grants.begin(), r.grants.end()), c.lo) << c.hz << " Hz, " << c.rate << "/s";
    EXPECT_EQ(*std::max_element(r.grants.begin(), r.grants.end()), c.hi) << c.hz << " Hz, " << c.rate << "/s";
  }
}

// A paced refill's steps, counted in frames: a key waiting is seen at once,
// nothing granted; the key test after keys is granted in the frame the keys
// came in (no frame slept), however slow the speed, at 1 pass a second too,
// where the next pass is due half a second later; without keys the refill
// sleeps to the next frame. Frames are counted from the key to the first
// key test granted, as the host would sleep and grant them. So a key in a
// display brings the menu back, its discard loop's key test made, in the
// frame the key is taken, in the window and in the page alike.
TEST(Pacing, TheKeyTestAfterKeysComesInTheSameFrame) {
  struct Case {
    int hz;
    std::int64_t rate;
    int before;      // frames run before the key
    bool keyed;      // keys were pressed since the last sleep
    int frames;      // frames slept until a test is granted
    Clock clock;
  } cases[] = {
      {60, 1000, 10, true, 0, own},  {60, 1000, 10, false, 1, own},  {144, 1000, 10, true, 0, own},
      // 1.5 passes in, the next pass due half a second on: 30 frames, and one
      // more as frame 120 ends 80 ns short of the second (a period is 16666666 ns)
      {60, 1, 90, true, 0, own},     {60, 1, 90, false, 31, own},
      {60, 2, 45, true, 0, own},     {144, 60, 7, true, 0, own},
      // the page's frames, begun by the browser
      {60, 1000, 10, true, 0, told}, {60, 1000, 10, false, 1, told}, {60, 1, 90, true, 0, told},
      {60, 1, 90, false, 31, told},  {144, 2, 45, true, 0, told},
  };
  for (const auto& c : cases) {
    Paced r(c.hz, c.rate, c.clock);
    r.frames(c.before);
    const std::int64_t key = r.now + r.p.period() / 2;  // the key, half way into a frame
    const pace::Step seen = r.p.step(key, c.rate, true, c.keyed);
    EXPECT_EQ(seen.kind, pace::Step::keywaiting) << c.rate;
    EXPECT_EQ(seen.n, 0) << c.rate;
    int slept = 0;
    std::int64_t n = 0;
    r.now = key;
    for (bool keyed = c.keyed; n == 0 && slept < 10 * c.hz;) {
      const pace::Step s = r.p.step(r.now, c.rate, false, keyed);
      keyed = false;
      if (s.kind == pace::Step::grant) {
        n = s.n;
        break;
      }
      ASSERT_EQ(s.kind, pace::Step::sleep) << c.rate;
      EXPECT_GT(s.until, r.now) << c.rate;
      EXPECT_LE(s.until, r.now + r.p.period()) << c.rate;
      r.wake(s.until);
      ++slept;
      n = r.p.grant(r.now);
    }
    EXPECT_GE(n, 1) << c.hz << " Hz, " << c.rate << "/s, " << name(c.clock);
    EXPECT_EQ(slept, c.frames) << c.hz << " Hz, " << c.rate << "/s, keyed " << c.keyed << ", " << name(c.clock);
  }
}

TEST(Pacing, WakingLateCatchesUpWithoutLosingTests) {
  // Every wake-up 5 ms late: the frame clock keeps its own time, and what a
  // late frame did not get, the next one does.
  Paced r(60, 1000);
  r.frames(600, 5000000);
  EXPECT_NEAR(static_cast<double>(r.granted), static_cast<double>(r.now) * 1e-6, 1.0);
}

// Held up (a suspended process, a busy machine, a tab the browser gave no
// frames): the frame clock starts from then, and the grant is one frame's
// share, not what the time held up would have made due; from there on the
// pace is the plain one again, that share the first of the next second's.
// So is the key test after a key that ends a stall: a frame's share.
TEST(Pacing, AStallRestartsThePaceInsteadOfABurst) {
  struct Case {
    int hz;
    std::int64_t rate;
    std::int64_t stall;  // ns
    Clock clock;
    bool keyed;          // the refill after the stall follows keys
    std::int64_t share;  // the grant after it
  } cases[] = {
      {60, 1000, 2000000000, own, false, 16},         {60, 1000, 2000000000, told, false, 16},
      {144, 1000, 2000000000, own, false, 6},         {60, 1000000, 100000000, own, false, 16666},
      {60, 1000000, 100000000, told, true, 16666},    {60, 1000, 86400000000000, own, true, 16},
  };
  for (const auto& c : cases) {
    Paced r(c.hz, c.rate, c.clock);
    r.frames(c.hz);
    const std::int64_t before = r.granted;
    r.wake(r.now + c.stall);
    std::int64_t g = 0;
    if (c.keyed) {
      const pace::Step s = r.p.step(r.now, c.rate, false, true);
      ASSERT_EQ(s.kind, pace::Step::grant);
      g = s.n;
    } else {
      const pace::Step s = r.p.step(r.now, c.rate, false, false);
      ASSERT_EQ(s.kind, pace::Step::sleep);
      if (c.clock == own) {
        EXPECT_EQ(s.until, r.now) << "the frame clock starts from now";
      }
      g = r.p.grant(r.now);
    }
    EXPECT_EQ(g, c.share) << c.hz << " Hz, " << c.rate << "/s, " << name(c.clock);
    r.p.granted(g);
    r.granted += g;
    r.frames(c.hz);
    EXPECT_NEAR(static_cast<double>(r.granted - before), static_cast<double>(c.rate), 2.0)
        << c.hz << " Hz, " << c.rate << "/s, " << name(c.clock);
  }
  // Four frames' worth is still caught up (67 of at most 68); a fifth is a stall.
  Paced small(60, 1000);
  small.frames(1);
  EXPECT_EQ(small.p.grant(small.now + 4 * small.p.period()), 67);
  EXPECT_EQ(small.p.grant(small.now + 5 * small.p.period()), 16);
}

TEST(Pacing, AtMaxAFrameIsDueOncePerPeriod) {
  pace::Pacer p(60);
  p.restart(0, 0);
  int due = 0;
  for (std::int64_t t = 0; t < 1000000000; t += 1000000) due += p.framedue(t);  // a check every millisecond
  EXPECT_GE(due, 58);
  EXPECT_LE(due, 60);
}

// At max the frame clock keeps the refresh's own time however seldom it is
// asked (a check every few thousand key tests, some milliseconds apart),
// and after a stall it starts again from then instead of a burst.
TEST(Pacing, AtMaxFramesComeAtTheRefreshHoweverSeldomAsked) {
  struct Case {
    int hz;
    std::int64_t every;  // ns between checks
  } cases[] = {{60, 1000000}, {60, 1400000}, {60, 3300000}, {144, 700000}, {50, 4999999}, {60, 16000000}};
  for (const auto& c : cases) {
    pace::Pacer p(c.hz);
    p.restart(0, 0);
    int due = 0;
    for (std::int64_t t = 0; t < 10000000000; t += c.every) due += p.framedue(t);
    EXPECT_NEAR(due, 10 * c.hz, 1) << c.hz << " Hz, a check every " << c.every << " ns";
  }
  pace::Pacer p(60);
  p.restart(0, 0);
  ASSERT_TRUE(p.framedue(0));
  const std::int64_t late = 10 * p.period();  // held up for ten frames
  EXPECT_TRUE(p.framedue(late));
  EXPECT_FALSE(p.framedue(late + p.period() / 2)) << "no burst to catch up";
  EXPECT_TRUE(p.framedue(late + p.period()));
}

// A wait for the next frame that a key ended early waits for the same frame
// again; once that time has come, the next frame is a period on.
TEST(Pacing, AWaitEndedEarlyWaitsForTheSameFrame) {
  pace::Pacer p(60);
  p.restart(0, 1000);
  const std::int64_t first = p.nextframe(0);
  EXPECT_EQ(first, p.period());
  EXPECT_EQ(p.nextframe(first / 3), first);      // woken by a key a third of the way
  EXPECT_EQ(p.nextframe(first - 1), first);
  EXPECT_EQ(p.nextframe(first), 2 * p.period());  // woken at its time
  EXPECT_EQ(p.nextframe(2 * p.period() + 100), 3 * p.period());
}

// A speed changed starts the pace afresh from then: nothing owed at the old
// speed is granted at the new one, nor the other way; the next frame grants
// the new speed's share, and a second of frames the new speed. At max
// there is nothing to owe: a batch at once.
TEST(Pacing, ASpeedChangedStartsThePaceAfresh) {
  struct Case {
    std::int64_t from, to;
    Clock clock;
    std::int64_t share;  // the first frame's grant at the new speed
  } cases[] = {
      {1000, 2000, own, 33}, {1000, 2000, told, 33}, {1000, 1, own, 0}, {2000, 1000, told, 16},
      {0, 1000, own, 16},    {0, 1000, told, 16},    {1000, 0, own, 0}, {1000, 0, told, 0},
  };
  for (const auto& c : cases) {
    Paced r(60, c.from, c.clock);
    if (c.from > 0) {
      r.frames(30);
      r.wake(r.now + r.p.period() / 3);  // the change, a third into a frame: a third of a frame owed
    } else {
      for (int i = 0; i < 100; ++i) r.p.step(r.now += 1000000, 0, false, false);
    }
    const pace::Step s = r.p.step(r.now, c.to, false, false);
    EXPECT_EQ(r.p.rate(), c.to);
    if (c.to == 0) {
      EXPECT_TRUE(s.kind == pace::Step::grant || s.kind == pace::Step::frame) << c.from;
      EXPECT_GE(s.n, 4096) << c.from;
      continue;
    }
    ASSERT_EQ(s.kind, pace::Step::sleep) << c.from << " to " << c.to << ", " << name(c.clock);
    r.wake(s.until);
    const std::int64_t g = r.p.grant(r.now);
    EXPECT_EQ(g, c.share) << c.from << " to " << c.to << ", " << name(c.clock);
    r.p.granted(g);
    r.granted = g;
    r.frames(59);
    EXPECT_NEAR(static_cast<double>(r.granted), static_cast<double>(c.to), 1.0) << c.from << " to " << c.to;
  }
}

// At max, as a host runs it: a grant at each refill, a check of the clock
// apart, until the frame's time is up; then the frame is let go, presented
// or not (the window hands it over at once, at its own refresh; the page
// presents on the program's thread and sleeps to the browser's next frame).
// The program makes speed key tests a second (from 5 s on, later ones);
// presenting takes cost of the program's thread, and margin is left to the
// browser. Counted over ten seconds in frames, refills and passes: every
// frame let go, none of the browser's missed, each at most 4096 tests' time
// late (after a fall in the program's rate, half the frame's time); presented
// every frame where presenting is cheap, every other or fewer where it is
// dear; a few refills a frame however fast the program (each grant half of
// what the time left holds); and the program granted what the frames' time
// holds, to two grants of 4096 a frame.
TEST(Pacing, AtMaxBatchesFillEachFrameThenItIsLetGo) {
  constexpr std::int64_t ms = 1000000;
  struct Case {
    int hz;
    Clock clock;
    std::int64_t margin, cost;  // ns
    std::int64_t speed, later;  // key tests a second the program makes, and from 5 s on
    int every;                  // one frame presented in every
  } cases[] = {
      {60, own, 0, 0, 300000000, 300000000, 1},
      {60, own, 0, 0, 10000000, 10000000, 1},
      {144, own, 0, 0, 100000000, 100000000, 1},
      {60, told, 5 * ms / 2, 1 * ms, 300000000, 300000000, 1},
      {60, told, 5 * ms / 2, 6 * ms, 10000000, 10000000, 1},
      {60, told, 5 * ms / 2, 7 * ms, 10000000, 10000000, 2},
      {60, told, 5 * ms / 2, 12 * ms, 100000000, 100000000, 3},
      {144, told, 1 * ms, 4 * ms, 100000000, 100000000, 2},
      {50, told, 5 * ms / 2, 3 * ms, 50000000, 50000000, 1},
      {60, told, 5 * ms / 2, 10 * ms, 2400000, 2400000, 2},     // a slow display: 4096 tests are 1.7 ms
      {60, told, 5 * ms / 2, 1 * ms, 300000000, 100000000, 1},  // the rate falls to a third
      {60, own, 0, 0, 10000000, 300000000, 1},                  // and leaps
  };
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.hz) + " Hz, " + name(c.clock) + ", presenting " +
                             std::to_string(c.cost) + " ns, " + std::to_string(c.speed) + " then " +
                             std::to_string(c.later) + " tests/s";
    pace::Pacer p(c.hz);
    p.setmargin(c.margin);
    p.restart(0, 0);
    const std::int64_t period = p.period(), seconds = 10, half = seconds * 1000000000 / 2;
    std::int64_t t = 0, begun = 0, granted = 0, least = -1, late = 0, idle = 0, refills = 0, most = 0;
    int frames = 0, presented = 0, missed = 0;
    if (c.clock == told) p.begin(0, period);
    std::int64_t due = period;  // the window's frame's end
    while (t < seconds * 1000000000) {
      const pace::Step s = p.step(t, 0, false, false);
      ASSERT_TRUE(s.kind == pace::Step::grant || s.kind == pace::Step::frame) << what;
      ++refills;
      if (s.kind == pace::Step::frame) {
        ++frames;
        const bool leap = t > half && t < half + 2 * period && c.later != c.speed;
        if (frames > 1 && !leap) most = std::max(most, refills);
        refills = 0;
        if (s.present) {
          ++presented;
          t += c.cost;
          p.presented(c.cost);
        }
        // the first frame, before presenting was ever measured, can be late
        // by what presenting takes; the frame the rate falls in, by half its time
        const std::int64_t allowed = t > half && t < half + 2 * period && c.later < c.speed ? period / 2 : 0;
        if (c.clock == told) {  // asleep until the browser's next frame
          const std::int64_t end = begun + period;
          if (frames > 1) late = std::max(late, t - (end - c.margin) - allowed);
          for (begun = end; begun < t; begun += period) missed += frames > 1 && !allowed;
          idle += begun - t;
          t = begun;
          p.begin(t, period);
        } else {
          late = std::max(late, t - due - allowed);
          due += period;
        }
      }
      least = least < 0 ? s.n : std::min(least, s.n);
      p.granted(s.n);
      granted += s.n;
      t += s.n * 1000000000 / (t < half ? c.speed : c.later);
    }
    const std::int64_t batch = std::int64_t{4096} * 1000000000 / std::min(c.speed, c.later);  // ns 4096 tests take
    EXPECT_NEAR(frames, seconds * c.hz, 1) << what;
    EXPECT_EQ(missed, 0) << what;
    EXPECT_NEAR(presented, frames / c.every, 1) << what;
    EXPECT_GE(least, 4096) << what;
    EXPECT_LE(late, batch) << what;
    // at most three more than log2 of a frame's tests in 4096s (one a 4096 would be 1220 at 300 M a second)
    const double tests = double(std::max(c.speed, c.later)) * double(period) / 1e9;
    EXPECT_LE(most, static_cast<std::int64_t>(std::ceil(std::log2(tests / 4096))) + 3) << what;
    // the program had the frames' time but for the margin and presenting
    const double busy = double(seconds) * 1e9 - double(presented) * double(c.cost) - double(idle);
    const double made = busy * (double(c.speed) + double(c.later)) / 2e9;
    EXPECT_NEAR(double(granted), made, double(frames) * 4096 * 2 + made / 100) << what;
    EXPECT_LE(double(idle), double(frames) * double(c.margin + batch)) << what;
  }
}

// At max a grant a key waiting refused was never made: the next grant is
// sized by the rate the program made before, not by the moment between.
TEST(Pacing, AtMaxAGrantRefusedIsNoRate) {
  pace::Pacer p(60);
  p.restart(0, 0);
  std::int64_t t = 0, n = 0;
  for (int i = 0; i < 4; ++i) {  // 10^8 tests a second
    n = p.step(t, 0, false, false).n;
    p.granted(n);
    t += n * 10;
  }
  const std::int64_t before = p.step(t, 0, false, false).n;  // refused: not given
  t += 1000;                                                 // the key seen at once
  const std::int64_t after = p.step(t, 0, false, false).n;
  EXPECT_GT(before, 4096);
  EXPECT_GT(after, 4096) << "the rate before kept";
  EXPECT_LE(after, before);
}

// A host whose frames another begins (a browser's) tells the pacer when
// each began; the refresh is the shortest interval lately, a longer one (a
// frame missed) moving it up by a 64th of the difference, and intervals
// under 4 ms or over 100 ms (a tab hidden, a stall) saying nothing.
TEST(Pacing, TheRefreshOfFramesToldIsTheShortestIntervalLately) {
  struct Case {
    const char* what;
    std::vector<std::int64_t> intervals;  // ns
    std::int64_t period, hz;
  } cases[] = {
      {"none told: the hz given", {}, 16666666, 60},
      {"60 Hz", std::vector<std::int64_t>(60, 16666667), 16666666, 60},
      {"144 Hz", std::vector<std::int64_t>(10, 6944444), 6944444, 144},
      {"a frame missed", {16666667, 33333333}, 16666666 + 16666667 / 64, 59},
      {"then the refresh again", {16666667, 33333333, 16666667}, 16666667, 60},
      {"a tab hidden, a burst", {150000000, 3000000, 1000}, 16666666, 60},
      {"75 Hz", std::vector<std::int64_t>(5, 13333333), 13333333, 75},
  };
  for (const auto& c : cases) {
    pace::Pacer p(60);
    p.restart(0, 1000);
    std::int64_t t = 0;
    for (auto i : c.intervals) p.begin(t += i, i);
    EXPECT_EQ(p.period(), c.period) << c.what;
    // and the next frame is a period after the last began
    EXPECT_EQ(p.nextframe(t), t + p.period()) << c.what;
    // at the default speed a second of those frames grants 1000 tests
    Paced r(60, 1000, told);
    for (auto i : c.intervals) r.p.begin(0, i);
    r.p.restart(0, 1000);
    r.frames(static_cast<int>(c.hz));
    EXPECT_NEAR(static_cast<double>(r.granted) * 1e9 / static_cast<double>(r.now), 1000.0, 1.0) << c.what;
  }
}

// The rate the program reaches, for Ctrl+F11 (the window) or Ctrl+F9 (the
// page) at max: the tests made over at least half a second.
TEST(Pacing, TheRateReachedOverHalfASecond) {
  struct Note {
    std::int64_t at;    // ms
    std::int64_t used;  // key tests made so far
    std::int64_t reached;
  } notes[] = {
      {0, 0, 0},           {300, 3000000, 0},     {500, 5000000, 10000000}, {900, 9000000, 10000000},
      {1000, 6000000, 2000000}, {1600, 6000000, 0}, {2100, 6000001, 2},
  };
  pace::Pacer p(60);
  for (const auto& n : notes) {
    p.measure(n.at * 1000000, n.used);
    EXPECT_EQ(p.reached(), n.reached) << "at " << n.at << " ms";
  }
}

// The spread LUMIVEX_STATS prints: quantiles to a step, the longest in the last step.
TEST(Pacing, HistogramOfDurations) {
  pace::Histogram s(10, 100);  // steps of 10 up to 1000
  EXPECT_EQ(s.quantile(0.5), 0);
  for (int i = 0; i < 98; ++i) s.add(165);
  s.add(35);
  s.add(5000);  // past the last step
  EXPECT_EQ(s.count(), 100);
  struct Case {
    double q;
    std::int64_t want;
  } cases[] = {{0.0, 40}, {0.01, 40}, {0.5, 170}, {0.98, 170}, {0.99, 170}, {1.0, 1000}};
  for (const auto& c : cases) EXPECT_EQ(s.quantile(c.q), c.want) << c.q;
}

TEST(Pacing, SpeedKeysStepThroughFixedSpeeds) {
  struct Case {
    std::int64_t from, reached, down, up;
  } cases[] = {
      {1000, 0, 500, 2000},
      {1, 0, 1, 2},
      {2, 0, 1, 4},
      {125, 0, 63, 250},
      {63, 0, 31, 125},
      {700, 0, 500, 1000},  // a speed set by hand steps onto the nearest steps
      {3, 0, 2, 4},
      {524288000, 0, 262144000, 1000000000},
      {600000000, 0, 524288000, 1000000000},
      {1000000000, 0, 524288000, 0},  // doubling past the top is max
      {0, 0, 1, 0},                   // max: stays max upward
      {0, 11700000, 8192000, 0},      // from max: the step at or below the rate reached
      {0, 8192000, 8192000, 0},
      {0, 5000000000, 1000000000, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pace::stepdown(c.from, c.reached), c.down) << c.from << " reaching " << c.reached;
    EXPECT_EQ(pace::stepup(c.from), c.up) << c.from;
  }
  // From the default, any number of halvings and as many doublings come back to it.
  for (int n = 1; n <= 10; ++n) {
    std::int64_t s = 1000;
    for (int i = 0; i < n; ++i) s = pace::stepdown(s, 0);
    for (int i = 0; i < n; ++i) s = pace::stepup(s);
    EXPECT_EQ(s, 1000) << n << " steps";
  }
  // Each step up is more than the last, up to the top, then max.
  std::int64_t s = 1;
  int steps = 0;
  while (s != 0 && steps < 100) {
    const std::int64_t up = pace::stepup(s);
    if (up) {
      EXPECT_GT(up, s);
    }
    s = up;
    ++steps;
  }
  EXPECT_EQ(steps, 31);
}

TEST(Pacing, SpeedAsTheTitleSaysIt) {
  EXPECT_EQ(pace::speedtext(1), "1 pass/s");
  EXPECT_EQ(pace::speedtext(2), "2 passes/s");
  EXPECT_EQ(pace::speedtext(1000), "1000 passes/s");
  EXPECT_EQ(pace::speedtext(0), "max speed");
}

// A speed in words, against the normal speed: the steps Ctrl+F11 and
// Ctrl+F12 make as a multiple or a fraction of it, any other speed as its
// exact multiple; and the steps by number, as --speed-steps takes them.
TEST(Pacing, SpeedInWordsPeopleKnow) {
  struct Case {
    std::int64_t speed;
    const char* words;
  } cases[] = {
      {1000, "normal speed"},      {0, "max speed"},           {2000, "speed x2"},
      {4000, "speed x4"},          {524288000, "speed x524288"}, {1000000000, "speed x1000000"},
      {500, "speed x1/2"},         {250, "speed x1/4"},         {125, "speed x1/8"},
      {63, "speed x1/16"},         {31, "speed x1/32"},         {16, "speed x1/64"},
      {8, "speed x1/128"},         {4, "speed x1/256"},         {2, "speed x1/512"},
      {1, "speed x1/1024"},        {1500, "speed x1.5"},        {1001, "speed x1.001"},
      {12345, "speed x12.345"},    {300, "speed x0.3"},         {62, "speed x0.062"},
      {7, "speed x0.007"},         {999, "speed x0.999"},
  };
  for (const auto& c : cases) EXPECT_EQ(pace::speedwords(c.speed), c.words) << c.speed;
  // every step by number is the step the keys reach from normal
  std::int64_t up = 1000, down = 1000;
  EXPECT_EQ(pace::speedstep(0), 1000);
  for (int n = 1; n <= 20; ++n) EXPECT_EQ(pace::speedstep(n), up = pace::stepup(up)) << n;
  for (int n = 1; n <= 10; ++n) EXPECT_EQ(pace::speedstep(-n), down = pace::stepdown(down, 0)) << -n;
  EXPECT_EQ(pace::speedstep(21), 0);
  EXPECT_EQ(pace::speedstep(-11), 0);
}

TEST(Pacing, SpeedSetting) {
  struct Case {
    const char* s;
    std::int64_t want;
  } cases[] = {{"1000", 1000}, {"1", 1}, {"1000000000", 1000000000}, {"max", 0},
               {"0", -1},      {"", -1}, {"1000000001", -1},         {"-5", -1},
               {"12x", -1},    {"MAX", -1}, {"99999999999999999999999", -1}};
  for (const auto& c : cases) EXPECT_EQ(pace::parsespeed(c.s), c.want) << c.s;
  EXPECT_EQ(pace::parsespeed(nullptr), -1);
}

}  // namespace
