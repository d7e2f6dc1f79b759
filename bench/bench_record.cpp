// What a window recording (Ctrl+Shift+F5) costs the program: Weave at max
// speed for three seconds, its passes a second with no recording and with
// one running, side by side, twice. Run it like lumivex_bench_window, with
// LUMIVEX_SPEED=max LUMIVEX_WINDOW=1 on a display; the recordings go to a
// folder of their own under /tmp and are removed.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "program/displays/displays.h"
#include "hosts/window/settings.h"
#include "bench/openwindow.h"
#include "hosts/window/window.h"
#include "machine/gfx.h"
#include "machine/rt.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
window::Host* win = nullptr;  // the one main opens

// Ctrl+Shift+F5, as a person presses it.
void recordkey() {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_F5;
  e.key.keysym.scancode = SDL_SCANCODE_F5;
  e.key.keysym.mod = KMOD_LCTRL | KMOD_LSHIFT;
  SDL_PushEvent(&e);
}

// The recordings made so far.
int recordings() {
  int n = 0;
  for (auto& e : fs::directory_iterator(fs::current_path())) n += e.path().extension() == ".gif";
  return n;
}

void weave(benchmark::State& st) {
  const bool recording = st.range(0) != 0;
  gfx::_setvideomode(19);
  for (auto _ : st) {
    const int before = recordings();
    if (recording) recordkey();
    state s{};
    s.c = 0x102030;
    std::thread presser([] {
      std::this_thread::sleep_for(std::chrono::seconds(3));
      win->typed('x');
    });
    const std::uint32_t seed0 = rt::seed;
    const auto t0 = Clock::now();
    weave(s);
    const double t = std::chrono::duration<double>(Clock::now() - t0).count();
    presser.join();
    while (rt::kbhit()) rt::getch();
    // Each Weave pass draws three numbers; count the passes from the generator.
    long draws = 0;
    for (std::uint32_t g = seed0; g != rt::seed && draws < 2000000000L; ++draws) g = g * 214013u + 2531011u;
    st.counters["passes/s"] = static_cast<double>(draws / 3) / t;
    if (recording) {
      recordkey();
      const auto until = Clock::now() + std::chrono::seconds(10);
      while (recordings() == before && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      st.counters["recording KB"] = 0;
      for (auto& e : fs::directory_iterator(fs::current_path()))
        if (e.path().extension() == ".gif") st.counters["recording KB"] = static_cast<double>(fs::file_size(e.path())) / 1e3;
      for (auto& e : fs::directory_iterator(fs::current_path())) fs::remove(e.path());
    }
  }
}

BENCHMARK(weave)->ArgName("recording")->Arg(0)->Arg(1)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  char dir[] = "/tmp/lumivex-bench-record-XXXXXX";
  if (!::mkdtemp(dir) || ::chdir(dir) != 0) return 1;
  window::Host opened;
  win = &opened;
  if (!bench::openwindow(opened, "lumivex_bench_record")) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  win->close();
  ::chdir("/");
  fs::remove_all(dir);
  return 0;
}
