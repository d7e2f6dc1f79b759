// The window host: its key test at max speed amortised over a million tests,
// one frame's palette conversion for both modes, the sharp scale planned and
// per pixel, a frame drawn full screen, Shades at the default speed (the
// window thread's share of a core, frames handed over and presented), Weave
// at max speed, and the start: the window opened and the first frame drawn,
// the memory and threads by then. Run it full screen with LUMIVEX_SPEED=max
// on a display (./lumivex.sh bench starts virtual ones of 1920 x 1080 and
// 3840 x 2160); without a GPU the host decides on its own software path, as
// lumivex does.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "program/displays/displays.h"
#include "hosts/window/scale.h"
#include "hosts/window/settings.h"
#include "bench/openwindow.h"
#include "hosts/window/window.h"
#include "machine/adapter.h"
#include "machine/gfx.h"
#include "machine/rt.h"

namespace {

using Clock = std::chrono::steady_clock;
window::Host* win = nullptr;  // the one main opens
double secs(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// What the start cost, measured in main before the benchmarks run.
struct Start {
  double open = 0, first = 0;  // seconds from main to the window open, to the first frame drawn
  double rss = 0;              // MiB resident then
  int threads = 0;
} start;

// A field of /proc/self/status ("VmRSS:", "Threads:"), as a number.
double status(const std::string& key) {
  std::ifstream in("/proc/self/status");
  for (std::string l; std::getline(in, l);)
    if (l.rfind(key, 0) == 0) return std::atof(l.c_str() + key.size());
  return 0;
}

void startup(benchmark::State& st) {
  for (auto _ : st) {
  }
  st.counters["open ms"] = start.open * 1e3;
  st.counters["first frame ms"] = start.first * 1e3;
  st.counters["RSS MiB"] = start.rss;
  st.counters["threads"] = start.threads;
}

void keytest(benchmark::State& st) {
  gfx::_setvideomode(19);
  long hits = 0;
  double t = 0;
  for (auto _ : st) {
    const auto t0 = Clock::now();
    for (int i = 0; i < 1000000; ++i) hits += rt::kbhit();
    t += secs(Clock::now() - t0);
  }
  benchmark::DoNotOptimize(hits);
  st.counters["ns/test"] = t * 1e9 / (1e6 * static_cast<double>(st.iterations()));
}

void convert(benchmark::State& st, std::int16_t mode) {
  gfx::_setvideomode(mode);
  for (int i = 0; i < vga::adapter.w * vga::adapter.h; ++i) vga::adapter.px[i] = static_cast<std::uint8_t>(i * 7 % vga::adapter.ncolors);
  std::vector<std::uint32_t> out(static_cast<std::size_t>(vga::adapter.w * vga::adapter.h));
  double t = 0;
  for (auto _ : st) {
    const auto t0 = Clock::now();
    window::convert(vga::adapter, out.data(), vga::adapter.w * 4);
    benchmark::DoNotOptimize(out.data());
    t += secs(Clock::now() - t0);
  }
  st.counters["share of a 60 Hz frame"] = t / static_cast<double>(st.iterations()) * 60.0;
}

// The software path's sharp scale alone, into memory: planned (what the
// window draws with) and per pixel (what it drew with before), same pixels.
void scale(benchmark::State& st, int w, int ow, int oh, bool planned) {
  std::vector<std::uint32_t> rgb(static_cast<std::size_t>(w) * 200), out(static_cast<std::size_t>(ow) * static_cast<std::size_t>(oh));
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 2654435761u >> 8);
  const window::Factors k = window::sharp(w, 200, {0, 0, ow, oh});
  const auto ax = window::axis(w, k.kx, ow), ay = window::axis(200, k.ky, oh);
  window::Sharp s(w, 200, ax, ay);
  for (auto _ : st) {
    if (planned)
      s(rgb.data(), out.data(), ow * 4);
    else
      window::sharpscale(rgb.data(), w, ax, ay, out.data(), ow * 4);
    benchmark::DoNotOptimize(out.data());
  }
}

// The picture's size in the window, 4:3.
void picture(benchmark::State& st) {
  SDL_Window* w = SDL_GetWindowFromID(1);
  int ww = 0, wh = 0;
  if (w) SDL_GetWindowSize(w, &ww, &wh);
  const window::Rect r = window::fit(ww, wh);
  st.counters["picture w"] = r.w;
  st.counters["picture h"] = r.h;
}

// One frame handed over and drawn, a new one each time (a palette entry
// changes, as animation changes them): through the flash guard, scaled,
// sent to the display.
void present(benchmark::State& st) {
  gfx::_setvideomode(19);
  for (int i = 0; i < 320 * 200; ++i) vga::adapter.px[i] = static_cast<std::uint8_t>(i * 7 % 256);
  const long n0 = win->presented();
  const double d0 = win->drawing() * double(n0), c0 = win->windowcpu();
  for (auto _ : st) {
    vga::adapter.pal[1][0] = static_cast<std::uint8_t>((vga::adapter.pal[1][0] + 1) & 63);
    win->present();
  }
  const long n = win->presented() - n0;
  picture(st);
  st.counters["draw ms"] = n ? (win->drawing() * double(win->presented()) - d0) / double(n) * 1e3 : 0;
  st.counters["window thread CPU ms a frame"] = n ? (win->windowcpu() - c0) / double(n) * 1e3 : 0;
}

// Ends the display running now after seconds, as a key would.
std::thread keyafter(double seconds) {
  return std::thread([seconds] {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    win->typed('x');
  });
}

// Takes the key that ended a display, as the menu's discard loop does.
void discard() {
  while (rt::kbhit()) rt::getch();
}

// Shades at the default speed for eight seconds (480 frames at 60 Hz), as a
// person watches it: every frame changes, so every frame is handed over;
// how many of them the window drew, and at what cost.
void display(benchmark::State& st) {
  gfx::_setvideomode(19);
  win->setspeed(1000);
  for (auto _ : st) {
    state s{};
    s.c = 0x102030;
    const long h0 = win->handed(), p0 = win->presented();
    const double d0 = win->drawing() * double(p0), c0 = win->windowcpu();
    std::thread presser = keyafter(8);
    const auto t0 = Clock::now();
    shades(s);
    const double t = secs(Clock::now() - t0);
    presser.join();
    discard();
    const long handed = win->handed() - h0, drawn = win->presented() - p0;
    st.counters["frames handed over"] = static_cast<double>(handed);
    st.counters["frames presented"] = static_cast<double>(drawn);
    st.counters["draw ms"] = drawn ? (win->drawing() * double(win->presented()) - d0) / double(drawn) * 1e3 : 0;
    st.counters["window thread, share of a core"] = (win->windowcpu() - c0) / t;
  }
  picture(st);
  win->setspeed(0);
}

// Weave at max speed for three seconds through the real host: passes a
// second, frames a second, and the share of that time spent handing frames
// over.
void maxspeed(benchmark::State& st) {
  gfx::_setvideomode(19);
  win->setspeed(0);
  for (auto _ : st) {
    state s{};
    s.c = 0x102030;
    const long h0 = win->handed(), p0 = win->presented();
    std::thread presser = keyafter(3);
    const std::uint32_t seed0 = rt::seed;
    const auto t0 = Clock::now();
    long draws = 0;  // passes, counted by the generator: three draws a pass
    weave(s);
    const double t = secs(Clock::now() - t0);
    presser.join();
    // Each Weave pass draws three numbers; count the passes from the generator.
    std::uint32_t g = seed0;
    while (g != rt::seed && draws < 2000000000L) {
      g = g * 214013u + 2531011u;
      ++draws;
    }
    discard();
    st.counters["passes/s"] = static_cast<double>(draws / 3) / t;
    st.counters["frames handed over/s"] = static_cast<double>(win->handed() - h0) / t;
    st.counters["frames presented/s"] = static_cast<double>(win->presented() - p0) / t;
  }
  st.counters["share handing frames over"] = win->presenting();
}

BENCHMARK(startup)->Iterations(1);
BENCHMARK(keytest)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, mode19_320x200, 19)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(convert, mode14_640x200, 14)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(scale, planned_320x200_to_1440x1080, 320, 1440, 1080, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(scale, planned_640x200_to_1440x1080, 640, 1440, 1080, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(scale, planned_320x200_to_2880x2160, 320, 2880, 2160, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(scale, perpixel_320x200_to_1440x1080, 320, 1440, 1080, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(scale, perpixel_640x200_to_1440x1080, 640, 1440, 1080, false)->Unit(benchmark::kMicrosecond);
BENCHMARK(present)->Unit(benchmark::kMillisecond);
BENCHMARK(display)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(maxspeed)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  const auto t0 = Clock::now();
  window::Host opened;
  win = &opened;
  if (!bench::openwindow(opened, "lumivex_bench_window")) return 1;
  start.open = secs(Clock::now() - t0);
  gfx::_setvideomode(vga::menumode);  // as the program starts
  win->present();
  start.first = secs(Clock::now() - t0);
  start.rss = status("VmRSS:") / 1024;
  start.threads = static_cast<int>(status("Threads:"));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  win->close();
  return 0;
}
