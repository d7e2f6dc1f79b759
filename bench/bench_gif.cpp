// The GIF writer's rate: frames a second encoded from the model's frames of
// a display whose palette recolours the whole screen every frame (Shades)
// and of one that changes a few pixels and palette entries a frame (Random
// Walk 1), at the mode's own size and at 640 x 480, into /dev/null; and at
// 640 x 480 with the limit the window's guarded recordings keep to, which
// follows every pixel written.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "program/driver/lumivex.h"
#include "hosts/shared/formats/gif.h"
#include "machine/host.h"
#include "tests/support.h"

namespace {

// 200 frames of a display, 20 passes apart (the default speed at 50 a
// second), from the gallery's moment.
std::vector<std::unique_ptr<vga::Frame>> frames(char display, std::int64_t from) {
  std::vector<std::unique_ptr<vga::Frame>> out;
  std::vector<harness::Step> steps{harness::idle(400), harness::keys(std::string(1, display) + "\r"),
                                   harness::idle(from)};
  for (int k = 0; k < 200; ++k) {
    steps.push_back(harness::idle(20));
    steps.push_back(harness::at([&out] {
      out.push_back(std::make_unique<vga::Frame>());
      out.back()->copy(host::screen());
    }));
  }
  harness::reset(std::move(steps), 1766361600);
  harness::run([] { lumivex_run(); });
  return out;
}

void encode(benchmark::State& st, char display, std::int64_t from, int w, int h, bool limit = false) {
  const auto fs = frames(display, from);
  std::FILE* null = std::fopen("/dev/null", "wb");
  long n = 0;
  for (auto _ : st) {
    gif::Writer wr;
    wr.limit(limit);
    std::string err;
    const int ow = w ? w : fs[0]->w, oh = h ? h : fs[0]->h;
    if (!wr.open(null, ow, oh, err)) st.SkipWithError(err.c_str());
    for (const auto& f : fs)
      if (!wr.add(*f, 2, err)) st.SkipWithError(err.c_str());
    wr.close(err);
    n += static_cast<long>(fs.size());
  }
  std::fclose(null);
  st.counters["frames/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(encode, shades_320x200, '1', 1400, 0, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, shades_640x480, '1', 1400, 640, 480)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, rwalk1_320x200, '5', 40000, 0, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, rwalk1_640x480, '5', 40000, 640, 480)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, shades_640x480_limited, '1', 1400, 640, 480, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, rwalk1_640x480_limited, '5', 40000, 640, 480, true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
