// Every frame the flash guard shows, hashed with whether the guard was
// settled and how many pixels its region stage held short: the benchmarks'
// frames, the replay's runs of the menu and every display at several
// speeds and refresh rates, switching sessions, and a recording-sized
// region limit (directly, and through the GIF writer, which asks a frame
// again). Prints one line a frame (scenario, frame, hash) so two builds'
// outputs can be compared frame for frame with diff; a replay's frames are
// guarded again by a guard of its own, which must show what the presenter
// showed (the status is 1 where it does not).
//
//   lumivex_guard_hashes [quick] > hashes.txt
//   lumivex_guard_hashes cg PICTURE SPEED FRAMES   (the benchmark's frames alone, for callgrind)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bench/guardframes.h"
#include "hosts/replay/present.h"
#include "hosts/shared/flash/flash.h"
#include "hosts/shared/flash/guard.h"
#include "hosts/shared/flash/quantities.h"
#include "hosts/shared/flash/regions.h"
#include "hosts/shared/formats/gif.h"
#include "program/driver/lumivex.h"
#include "machine/adapter.h"
#include "tests/support.h"

namespace {

std::uint64_t fnv(const void* p, std::size_t n, std::uint64_t h = 1469598103934665603ull) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  return h;
}

constexpr std::size_t grid = static_cast<std::size_t>(flash::gridw) * flash::gridh;
long total = 0;

void line(const std::string& name, long n, std::uint64_t h) {
  std::printf("%s %ld %016llx\n", name.c_str(), n, static_cast<unsigned long long>(h));
  ++total;
}

// What a guard showed and its state after it, as one hash.
std::uint64_t showed(const std::uint32_t* out, const flash::Guard& g) {
  const std::uint64_t state[] = {g.settled() ? 1u : 0u, g.regionheld()};
  return fnv(state, sizeof state, fnv(out, grid * 4));
}
long mismatches = 0;

// The benchmark's frames: two seconds at 60 Hz, shown round five times.
// frames: how many to show (cg: without hashing, for callgrind's counts).
void benchframes(const char* name, int picture, std::int64_t speed, long shown = 600, bool hash = true) {
  static std::vector<vga::Frame> frames;
  guardframes(frames, picture, speed);
  std::vector<std::uint32_t> out(vga::maxw * vga::maxh);
  flash::Guard guard;
  for (long n = 0; n < shown; ++n) {
    guard.present(frames[static_cast<std::size_t>(n) % frames.size()], static_cast<double>(n) / 60, out.data());
    if (hash) line(std::string("bench_") + name, n, showed(out.data(), guard));
  }
}

// A replay run; the guarded frames hashed, and (when gifw is given) put
// through a recording-sized region limit and a limited GIF writer.
void replay(const std::string& name, present::Run run, bool recording = false) {
  flash::Regions regions;
  constexpr std::size_t n = 640 * 480;
  std::vector<std::uint32_t> big(n), was(n, 0);
  std::vector<std::uint16_t> share(3 * n);
  gif::Writer writer;
  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* f = nullptr;
  std::string err;
  if (recording) {
    regions.reset(640, 480);
    regions.firsttakesaplace(true);
    f = open_memstream(&buf, &len);
    writer.limit(true);
    if (!writer.open(f, 640, 480, err)) std::abort();
  }
  flash::Guard own;
  std::vector<std::uint32_t> again(grid);
  const present::Outcome o = present::replay(run, [&](long frame, const vga::Frame& model, const std::uint32_t* g) {
    own.present(model, static_cast<double>(frame) / run.hz, again.data());
    mismatches += !std::equal(again.begin(), again.end(), g);
    line(name, frame, showed(again.data(), own));
    if (!recording) return;
    flash::place(g, flash::gridw, flash::gridh, big.data(), 640, 480);
    const auto now = static_cast<std::uint32_t>(frame * 20000);
    const auto q = [&](std::uint32_t c) { return flash::quantities(c & 0xFFFFFFu, regions.unit()); };
    for (std::size_t i = 0; i < n; ++i)
      if ((big[i] & 0xFFFFFFu) != (was[i] & 0xFFFFFFu)) regions.change(i, q(was[i]), q(big[i]));
    long k = 0;
    if (regions.cooling(now) && regions.limit(now, share.data()))
      for (std::size_t i = 0; i < n; ++i)
        if (std::min({share[i], share[n + i], share[2 * n + i]}) != flash::Regions::whole && big[i] != was[i]) {
          big[i] = was[i];  // held whole, as a recording holds
          regions.change(i, q(was[i]), q(was[i]));
          ++k;
        }
    regions.commit(now);
    was = big;
    line(name + "_regions640", frame, fnv(big.data(), big.size() * 4, static_cast<std::uint64_t>(k)));
    if (!writer.add(g, flash::gridw, flash::gridh, 2, err)) std::abort();
  });
  const flash::Result& g = o.guarded;  // field by field: the structs have padding
  const double figures[] = {static_cast<double>(g.general.rate), g.general.area, static_cast<double>(g.red.rate),
                            g.red.area, static_cast<double>(g.iris.general.transitions),
                            static_cast<double>(g.iris.red.transitions), static_cast<double>(g.plain.general.transitions),
                            static_cast<double>(g.plain.red.transitions), static_cast<double>(g.frames)};
  line(name + "_rates", 0, fnv(figures, sizeof figures));
  if (recording) {
    if (!writer.close(err)) std::abort();
    std::fclose(f);
    line(name + "_gif", 0, fnv(buf, len));
    std::free(buf);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // cg PICTURE SPEED FRAMES: the benchmark's frames through the guard, nothing hashed.
  if (argc == 5 && std::string(argv[1]) == "cg") {
    benchframes("cg", std::atoi(argv[2]), std::atoll(argv[3]), std::atol(argv[4]), false);
    return 0;
  }
  const bool quick = argc > 1 && std::string(argv[1]) == "quick";
  benchframes("menu_1000", 0, 1000);
  benchframes("menu_max", 0, 10000000);
  benchframes("shades_1000", 1, 1000);
  benchframes("texture_1000", 7, 1000);
  benchframes("shades_10000", 1, 10000);
  benchframes("weave_max", 3, 10000000);
  benchframes("twinkle_max", 8, 10000000);
  if (!quick) {
    for (int picture = 0; picture <= 8; ++picture)
      for (std::int64_t speed : {1000, 10000, 10000000})
        for (int hz : {60, 144}) {
          present::Run run;
          run.picture = picture;
          run.speed = speed;
          run.hz = hz;
          run.seconds = 3;
          replay("replay_p" + std::to_string(picture) + "_s" + std::to_string(speed) + "_hz" + std::to_string(hz), run,
                 hz == 60 && (speed == 10000 || picture == 3 || picture == 8));
        }
    for (std::int64_t speed : {1000, 10000000}) {
      present::Run run;
      run.speed = speed;
      run.seconds = 12;
      run.session = present::switches(7, speed, run.seconds);
      replay("switching_s" + std::to_string(speed), run, true);
    }
  }
  std::fprintf(stderr, "%ld frames hashed; frames the presenter showed other than a guard of its own: %ld\n", total,
               mismatches);
  return mismatches ? 1 : 0;
}
