// The flash meter's cost a frame: two seconds of the frames a 60 Hz screen
// shows of the menu or a display at a speed (the model's own, on the screen
// grid), added to one meter over and over, as lumivex-flash and the flash
// tests add every frame twice (the model's and the guard's).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/guardframes.h"
#include "hosts/shared/flash/grid.h"
#include "hosts/shared/flash/meter.h"

namespace {

void meter(benchmark::State& st, int picture, std::int64_t speed, int hz) {
  static std::vector<vga::Frame> frames;
  guardframes(frames, picture, speed);
  std::vector<std::vector<std::uint32_t>> grid(frames.size(), std::vector<std::uint32_t>(flash::gridw * flash::gridh));
  for (std::size_t i = 0; i < frames.size(); ++i) flash::togrid(frames[i], grid[i].data());
  flash::Meter m(flash::gridw, flash::gridh, hz);
  std::size_t n = 0;
  for (auto _ : st) {
    m.add(grid[n % grid.size()].data());
    ++n;
  }
  benchmark::DoNotOptimize(m.result());
  st.counters["frames"] = static_cast<double>(n);
}
BENCHMARK_CAPTURE(meter, menu_1000, 0, 1000, 60)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(meter, shades_1000, 1, 1000, 60)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(meter, texture_1000, 7, 1000, 60)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(meter, shades_10000, 1, 10000, 60)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(meter, weave_max, 3, 10000000, 60)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(meter, twinkle_max, 8, 10000000, 60)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(meter, menu_1000_144Hz, 0, 1000, 144)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(meter, shades_1000_144Hz, 1, 1000, 144)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(meter, weave_max_144Hz, 3, 10000000, 144)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
