// Pass rates of the eight displays and the menu's drift through the real
// platform services on an unpaced scripted host, each beside its bare loop in
// the same run; _lineto in pixels a second; and, after the benchmarks, the
// peak memory of lumivex-replay over ten million passes and its pass rate in
// the first and the last million.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/bare.h"
#include "bench/guardframes.h"
#include "hosts/shared/flash/flash.h"
#include "hosts/shared/flash/guard.h"
#include "program/displays/displays.h"
#include "program/driver/lumivex.h"
#include "machine/adapter.h"
#include "machine/gfx.h"
#include "machine/rt.h"
#include "tests/support.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr long chunk = 200000;  // passes a measurement

double secs(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Runs f (a display, or the whole program for the menu) for n passes on the
// scripted host and returns the seconds it took.
template <class F>
double timed(F f) {
  const auto t0 = Clock::now();
  harness::run(f);
  return secs(Clock::now() - t0);
}

// The bare loop through a call the optimiser cannot see into, as the driver
// calls a display: its state stays the caller's.
__attribute__((noinline)) void call(void (*b)(bare::World&, long), bare::World& w, long n) { b(w, n); }

void report(benchmark::State& st, double real, double bare, double reg, long n) {
  st.counters["passes/s"] = benchmark::Counter(static_cast<double>(n) / real);
  st.counters["bare/s"] = benchmark::Counter(static_cast<double>(n) / bare);
  st.counters["reg/s"] = benchmark::Counter(static_cast<double>(n) / reg);
  st.counters["ratio"] = benchmark::Counter(bare / real);
  st.counters["ratio_reg"] = benchmark::Counter(reg / real);
}

// One chunk of a bare loop on a fresh World and state, as a display starts.
double barerun(void (*b)(bare::World&, long)) {
  static bare::World w;
  static state bs;
  w = bare::World{};
  bs = state{};
  bs.c = 0x1A2B0C;
  w.st = &bs;
  const auto t0 = Clock::now();
  call(b, w, chunk);
  benchmark::DoNotOptimize(w.px);
  benchmark::DoNotOptimize(w.pal);
  benchmark::DoNotOptimize(bs);
  return secs(Clock::now() - t0);
}

// The display through the services beside both bare loops, in turn each
// iteration, so the machine's load falls on all three alike.
void display(benchmark::State& st, void (*d)(state&), void (*b)(bare::World&, long), void (*r)(bare::World&, long)) {
  double real = 0, bareT = 0, regT = 0;
  long n = 0;
  for (auto _ : st) {
    harness::reset({harness::idle(chunk), harness::keys("k")});
    gfx::_setvideomode(19);
    state s{};
    s.c = 0x1A2B0C;
    rt::srand(1);
    const double t = timed([&] { d(s); });
    st.SetIterationTime(t);
    real += t;
    bareT += barerun(b);
    regT += barerun(r);
    n += chunk;
  }
  report(st, real, bareT, regT, n);
}

void menu(benchmark::State& st) {
  double real = 0, bareT = 0, regT = 0;
  long n = 0;
  for (auto _ : st) {
    harness::reset({harness::idle(1 + chunk), harness::keys("0\r")});
    const double t = timed([] { lumivex_run(); });
    st.SetIterationTime(t);
    real += t;
    bareT += barerun(bare::menu);
    regT += barerun(bare::reg::menu);
    n += chunk;
  }
  report(st, real, bareT, regT, n);
}

void lineto(benchmark::State& st, int x0, int y0, int x1, int y1) {
  harness::reset();
  gfx::_setvideomode(19);
  gfx::_setcolor(7);
  const long pixels = std::max(std::abs(x1 - x0), std::abs(y1 - y0)) + 1;
  for (auto _ : st) {
    gfx::_moveto(static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y0));
    gfx::_lineto(static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1));
    benchmark::DoNotOptimize(vga::adapter.px);
  }
  st.counters["pixels/s"] = benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kIsIterationInvariantRate);
}

// The flash guard's cost a frame, on two seconds of the frames a 60 Hz
// screen shows of the menu or a display at a speed, taken through the whole
// program first, on the screen grid as the window presents it. Cold: before
// each frame 64 MiB are written, as the program's loops and the window's
// drawing go through the caches between two frames in the window, so the
// guard's state is read from memory.
void guard(benchmark::State& st, int picture, std::int64_t speed, bool cold) {
  static std::vector<vga::Frame> frames;
  guardframes(frames, picture, speed);
  std::vector<std::uint32_t> out(vga::maxw * vga::maxh);
  flash::Guard guard;
  std::vector<std::uint8_t> flush(cold ? std::size_t{64} << 20 : 0);
  long n = 0;
  double t = 0;
  for (auto _ : st) {
    for (std::size_t i = 0; i < flush.size(); i += 64) flush[i] = static_cast<std::uint8_t>(n + i);
    benchmark::DoNotOptimize(flush.data());
    const auto t0 = Clock::now();
    guard.present(frames[static_cast<std::size_t>(n) % frames.size()], static_cast<double>(n) / 60, out.data());
    ++n;
    t += secs(Clock::now() - t0);
    benchmark::DoNotOptimize(out.data());
  }
  st.counters["ms a frame"] = t / static_cast<double>(st.iterations()) * 1e3;
}
BENCHMARK_CAPTURE(guard, menu_1000, 0, 1000, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(guard, menu_max, 0, 10000000, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(guard, shades_1000, 1, 1000, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(guard, texture_1000, 7, 1000, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(guard, shades_10000, 1, 10000, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(guard, weave_max, 3, 10000000, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(guard, twinkle_max, 8, 10000000, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(guard, menu_1000_cold, 0, 1000, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(guard, shades_1000_cold, 1, 1000, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(guard, shades_10000_cold, 1, 10000, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(guard, weave_max_cold, 3, 10000000, true)->Unit(benchmark::kMicrosecond);

#define DISPLAY(name, bare_fn, reg_fn) \
  BENCHMARK_CAPTURE(display, name, name, bare_fn, reg_fn)->UseManualTime()->Unit(benchmark::kMillisecond)
DISPLAY(shades, bare::shades, bare::reg::shades);
DISPLAY(windows, bare::windows, bare::reg::windows);
DISPLAY(weave, bare::lines<true>, bare::reg::lines<true>);
DISPLAY(scribble, bare::lines<false>, bare::reg::lines<false>);
DISPLAY(rwalk1, bare::rwalk1, bare::reg::rwalk1);
DISPLAY(rwalk2, bare::rwalk2, bare::reg::rwalk2);
DISPLAY(texture, bare::texture, bare::reg::texture);
DISPLAY(twinkle, bare::twinkle, bare::reg::twinkle);
BENCHMARK(menu)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(lineto, horizontal, 0, 100, 319, 100);
BENCHMARK_CAPTURE(lineto, vertical, 160, 0, 160, 199);
BENCHMARK_CAPTURE(lineto, diagonal, 0, 0, 199, 199);
BENCHMARK_CAPTURE(lineto, steep, 0, 0, 50, 199);

// exe run on script as its standard input: its rusage, or false when it could
// not be run or did not end with status 0.
bool runchild(const char* exe, const std::string& script, rusage& ru) {
  char path[] = "/tmp/lumivex-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return false;
  const bool ok = write(fd, script.data(), script.size()) == static_cast<ssize_t>(script.size());
  close(fd);
  if (!ok) {
    unlink(path);
    return false;
  }
  const pid_t p = fork();
  if (p == 0) {
    if (!std::freopen(path, "r", stdin)) _exit(127);
    execl(exe, exe, nullptr);
    _exit(127);
  }
  int status = 0;
  ru = rusage{};
  wait4(p, &status, 0, &ru);
  unlink(path);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Peak memory of lumivex-replay over a run of ten million passes.
// A child's peak memory counts what it held when it was forked, until the
// exec: so this is measured first, while this process is small, and beside
// the same fork running /bin/true, the floor it cannot go below.
long peakof(const char* exe, const std::string& script) {
  rusage ru{};
  return runchild(exe, script, ru) ? ru.ru_maxrss : -1;
}
long replaypeak(const char* exe) {
  return peakof(exe, "time 1\nidle 1\nkeys \"6\\r\"\nidle 10000000\nkeys \"x\"\nidle 1\nkeys \"0\\r\"\n");
}

// The pass rate of each million of a ten-million-pass run of Random Walk 2
// through the whole program, with the memory the process holds before and after.
void longrun() {
  std::vector<Clock::time_point> at;
  std::vector<harness::Step> steps{harness::idle(1), harness::keys("6\r")};
  for (int m = 0; m < 10; ++m) {
    steps.push_back(harness::at([&] { at.push_back(Clock::now()); }));
    steps.push_back(harness::idle(1000000));
  }
  steps.push_back(harness::at([&] { at.push_back(Clock::now()); }));
  steps.push_back(harness::keys("x"));
  steps.push_back(harness::idle(1));
  steps.push_back(harness::keys("0\r"));
  harness::reset(std::move(steps));
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  harness::run([] { lumivex_run(); });
  getrusage(RUSAGE_SELF, &after);
  if (at.size() != 11) return;
  const double first = 1e6 / secs(at[1] - at[0]), last = 1e6 / secs(at[10] - at[9]);
  std::printf("ten million passes of Random Walk 2 through main: first million %.3g passes/s, last %.3g, "
              "last / first %.2f; peak memory of this process %ld KiB before and %ld KiB after\n",
              first, last, last / first, before.ru_maxrss, after.ru_maxrss);
}

// The whole program against the register-tight bare loop: lumivex-replay
// run as a process on a script of n passes of a display (or of the menu's
// drift), its CPU time (user and system, from start to exit, set-up and the
// menu's two passes included) against the bare loop's for the same n in this
// process; n is what the bare loop does in about a quarter of a second.
// Several runs, in turn, so the machine's load falls on both alike.
double childcpu(const char* exe, const std::string& script) {
  rusage ru{};
  if (!runchild(exe, script, ru)) return -1;
  auto tv = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return tv(ru.ru_utime) + tv(ru.ru_stime);
}

// The bare loop from the generator's state and the colour the program hands
// the display (or the menu) under the script below.
double barecpu(void (*b)(bare::World&, long), long n, std::uint32_t seed, std::int32_t c) {
  static bare::World w;
  static state bs;
  w = bare::World{};
  w.seed = seed;
  bs = state{};
  bs.c = c;
  w.st = &bs;
  timespec t0{}, t1{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t0);
  call(b, w, n);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t1);
  benchmark::DoNotOptimize(w.px);
  benchmark::DoNotOptimize(w.pal);
  return static_cast<double>(t1.tv_sec - t0.tv_sec) + static_cast<double>(t1.tv_nsec - t0.tv_nsec) * 1e-9;
}

struct Row {
  const char* name;
  int choice;  // 0 for the menu
  void (*bare)(bare::World&, long);
};
const Row rows[] = {{"1 Shades", 1, bare::reg::shades},       {"2 Windows", 2, bare::reg::windows},
                    {"3 Weave", 3, bare::reg::lines<true>},   {"4 Scribble", 4, bare::reg::lines<false>},
                    {"5 Random Walk 1", 5, bare::reg::rwalk1}, {"6 Random Walk 2", 6, bare::reg::rwalk2},
                    {"7 Texture", 7, bare::reg::texture},     {"8 Twinkle", 8, bare::reg::twinkle},
                    {"menu drift", 0, bare::reg::menu}};

// The program's start under "time 1": the generator seeded with 1 and
// three draws for the first colour; with the keys typed at once the menu
// makes no pass of its drift before the display.
struct Start {
  std::uint32_t seed;
  std::int32_t c;
};
Start start1() {
  harness::Lcg g{1};
  const int r0 = g.next() % 64, g0 = g.next() % 64, b0 = g.next() % 64;
  return {g.s, b0 << 16 | g0 << 8 | r0};
}

// A script of n passes of the row's display (or of the menu's drift).
std::string script(const Row& r, long n) {
  std::string s = "time 1\n";
  if (r.choice)
    return s + "idle 1\nkeys \"" + std::to_string(r.choice) + "\\r\"\nidle " + std::to_string(n) +
           "\nkeys \"x\"\nidle 1\nkeys \"0\\r\"\n";
  // the discard loop's test takes one of the n, the drift the rest
  return s + "idle " + std::to_string(n + 1) + "\nkeys \"0\\r\"\n";
}

// n for a row: what the bare loop does in about a quarter of a second.
long passesfor(const Row& r, Start st) {
  const double probe = barecpu(r.bare, 1000000, st.seed, st.c);
  return std::max(1000000L, static_cast<long>(0.25 / probe * 1e6));
}

void replayrows(const char* exe, int runs) {
  std::printf("lumivex-replay against the register-tight bare loop, CPU time, %d runs each (ratio = bare / replay):\n",
              runs);
  const Start st = start1();
  for (const auto& r : rows) {
    const long n = passesfor(r, st);
    const std::string text = script(r, n);
    std::vector<double> ratio;
    double rate = 0;
    for (int k = 0; k < runs; ++k) {
      const double real = childcpu(exe, text);
      const double b = barecpu(r.bare, n, st.seed, st.c);
      if (real <= 0) {
        std::printf("  %s: the replay failed\n", r.name);
        break;
      }
      ratio.push_back(b / real);
      rate = std::max(rate, static_cast<double>(n) / real);
    }
    if (ratio.empty()) continue;
    std::sort(ratio.begin(), ratio.end());
    std::printf("  %-16s %10ld passes: ratio median %.2f (%.2f to %.2f), replay up to %.3g passes/s\n", r.name, n,
                ratio[ratio.size() / 2], ratio.front(), ratio.back(), rate);
  }
}

// Two builds of lumivex-replay on the same scripts, run in turn: each one's
// pass rate from its shortest CPU time of the runs (the run the shared
// machine disturbed least), and the second's rate over the first's, display
// by display, so that flags that slow a display in a build people get show.
bool buildrows(const char* first, const char* second, const char* what, int runs) {
  std::printf("%s, CPU time, the shortest of %d runs each, in turn:\n", what, runs);
  const Start st = start1();
  bool ok = true;
  for (const auto& r : rows) {
    const long n = passesfor(r, st);
    const std::string text = script(r, n);
    double a = 0, b = 0;
    for (int k = 0; k < runs; ++k) {
      const double ta = childcpu(first, text), tb = childcpu(second, text);
      if (ta <= 0 || tb <= 0) {
        std::printf("  %s: a replay failed\n", r.name);
        ok = false;
        break;
      }
      a = k == 0 ? ta : std::min(a, ta);
      b = k == 0 ? tb : std::min(b, tb);
    }
    if (a <= 0 || b <= 0) continue;
    std::printf("  %-16s %10ld passes: %.3g against %.3g passes/s, ratio %.2f\n", r.name, n,
                static_cast<double>(n) / b, static_cast<double>(n) / a, a / b);
  }
  return ok;
}

// Several builds of lumivex-replay on the same scripts, all in turn each run
// (the machine's load falls on all alike): for each display each build's
// pass rate from its shortest CPU time of the runs, and its share of the
// fastest build's rate for that display. builds: NAME=PATH, several,
// separated by commas.
bool comparerows(const std::string& builds, int runs) {
  std::vector<std::pair<std::string, std::string>> b;
  for (std::size_t at = 0; at < builds.size();) {
    std::size_t end = builds.find(',', at);
    if (end == std::string::npos) end = builds.size();
    const std::string one = builds.substr(at, end - at);
    const std::size_t eq = one.find('=');
    if (eq == std::string::npos) return false;
    b.emplace_back(one.substr(0, eq), one.substr(eq + 1));
    at = end + 1;
  }
  std::printf("builds of lumivex-replay, CPU time, the shortest of %d runs each, all in turn; M passes/s and the "
              "share of the fastest:\n  %-16s",
              runs, "");
  for (const auto& [name, path] : b) std::printf(" %14s", name.c_str());
  std::printf("\n");
  const Start st = start1();
  for (const auto& r : rows) {
    const long n = passesfor(r, st);
    const std::string text = script(r, n);
    std::vector<double> best(b.size(), 0);
    for (int k = 0; k < runs; ++k)
      for (std::size_t i = 0; i < b.size(); ++i) {
        const double t = childcpu(b[i].second.c_str(), text);
        if (t <= 0) return false;
        best[i] = k == 0 ? t : std::min(best[i], t);
      }
    const double fastest = *std::min_element(best.begin(), best.end());
    std::printf("  %-16s", r.name);
    for (double t : best) std::printf(" %7.1f (%.2f)", static_cast<double>(n) / t / 1e6, fastest / t);
    std::printf("\n");
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // LUMIVEX_COMPARE_REPLAYS=NAME=PATH,...: only the builds side by side
  // (LUMIVEX_COMPARE_RUNS runs each, 7 unless set).
  if (const char* builds = std::getenv("LUMIVEX_COMPARE_REPLAYS")) {
    const char* runs = std::getenv("LUMIVEX_COMPARE_RUNS");
    return comparerows(builds, runs ? std::max(1, std::atoi(runs)) : 7) ? 0 : 1;
  }
  const long kib = replaypeak(LUMIVEX_REPLAY), floor = peakof("/bin/true", "");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  longrun();
  replayrows(LUMIVEX_REPLAY, 5);
  // The package's build (./lumivex.sh bench names it) beside the default's.
  const char* pkg = std::getenv("LUMIVEX_PACKAGE_REPLAY");
  const char* def = std::getenv("LUMIVEX_DEFAULT_REPLAY");
  if (pkg && *pkg && !buildrows(def && *def ? def : LUMIVEX_REPLAY, pkg,
                                "the package's lumivex-replay against the default build's (ratio = package / default)", 7))
    return 1;
  if (kib < 0) {
    std::printf("lumivex-replay: the ten-million-pass run failed\n");
    return 1;
  }
  std::printf("lumivex-replay, ten million passes: peak memory %ld KiB (%.1f MiB, target under 16 MiB); "
              "/bin/true forked from the same point %ld KiB\n",
              kib, static_cast<double>(kib) / 1024.0, floor);
  return 0;
}
