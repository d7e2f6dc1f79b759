// The window host: its key test at max speed amortised over a million tests,
// one frame's palette conversion for both modes, the whole present at a
// 1280 x 960 window, and the share of time spent presenting at max speed.
// Run it with LUMIVEX_SPEED=max LUMIVEX_WINDOW=1 on a display (./lumivex.sh
// bench starts a virtual one).
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <chrono>
#include <thread>
#include <cstdio>
#include <string>
#include <vector>

#include "displays/displays.h"
#include "hosts/window/scale.h"
#include "hosts/window/settings.h"
#include "hosts/window/window.h"
#include "machine/adapter.h"
#include "machine/gfx.h"
#include "machine/rt.h"

namespace {

using Clock = std::chrono::steady_clock;
double secs(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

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

void present(benchmark::State& st) {
  gfx::_setvideomode(19);
  SDL_Window* w = SDL_GetWindowFromID(1);
  if (w) SDL_SetWindowSize(w, 1280, 960);
  SDL_PumpEvents();
  int ww = 0, wh = 0;
  if (w) SDL_GetWindowSize(w, &ww, &wh);
  double t = 0;
  for (auto _ : st) {
    const auto t0 = Clock::now();
    window::present();
    t += secs(Clock::now() - t0);
  }
  st.counters["window w"] = ww;
  st.counters["window h"] = wh;
  st.counters["round trip, share of a 60 Hz frame"] = t / static_cast<double>(st.iterations()) * 60.0;
  st.counters["draw ms"] = window::drawing() * 1e3;
  st.counters["draw, share of a 60 Hz frame"] = window::drawing() * 60.0;
}

// Weave at max speed for three seconds through the real host: passes a
// second, and the share of that time spent presenting frames. A key pressed
// from another thread ends the display, as a user's would.
void maxspeed(benchmark::State& st) {
  gfx::_setvideomode(19);
  for (auto _ : st) {
    state s{};
    s.c = 0x102030;
    std::thread presser([] {
      std::this_thread::sleep_for(std::chrono::seconds(3));
      SDL_Event e{};
      e.type = SDL_TEXTINPUT;
      e.text.text[0] = 'x';
      SDL_PushEvent(&e);
    });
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
    st.counters["passes/s"] = static_cast<double>(draws / 3) / t;
  }
  st.counters["share handing frames over"] = window::presenting();
}

BENCHMARK(keytest)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convert, mode19_320x200, 19)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(convert, mode14_640x200, 14)->Unit(benchmark::kMicrosecond);
BENCHMARK(present)->Unit(benchmark::kMillisecond);
BENCHMARK(maxspeed)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  window::Settings settings;
  std::string err;
  if (!window::fromenv(settings, err) || !window::open(settings, err)) {
    std::fprintf(stderr, "lumivex_bench_window: %s\n", err.c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  window::close();
  return 0;
}
