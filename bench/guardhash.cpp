// Every frame the flash guard shows, hashed: the frames of the guard's
// benchmarks and of present::replay (the menu and the eight displays at
// several speeds and refresh rates, and sessions switching between them),
// one line a frame with the hash of what was shown, whether the guard was
// settled and how many pixels its region stage held back. Two builds of the
// guard that print the same lines show the same frames; a change to how the
// guard works that should not change what it shows is checked by diffing
// the output of the two.
//
//   lumivex_guardhash [quick] > hashes.txt
//   lumivex_guardhash bench-shades-1000   (one of the benchmark's sets alone,
//                                          for callgrind on Guard::present)
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "hosts/replay/present.h"
#include "hosts/shared/flash/guard.h"
#include "machine/adapter.h"
#include "program/driver/lumivex.h"
#include "tests/support.h"

namespace {

std::uint64_t hash(const std::uint32_t* px, std::size_t n) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::size_t i = 0; i < n; ++i) {
    h ^= px[i];
    h *= 1099511628211ull;
  }
  return h;
}

constexpr std::size_t grid = static_cast<std::size_t>(flash::gridw) * flash::gridh;

void line(const char* run, long n, const std::uint32_t* out, const flash::Guard& g) {
  std::printf("%s %ld %016llx %d %zu\n", run, n, static_cast<unsigned long long>(hash(out, grid)), g.settled() ? 1 : 0,
              g.regionheld());
}

// The benchmark's frames: two seconds of a 60 Hz screen, taken through the
// whole program, presented three times over at 60 Hz.
const char* only = nullptr;
void benchframes(const char* name, int picture, std::int64_t speed) {
  if (only && std::strcmp(only, name) != 0) return;
  static std::vector<vga::Frame> frames(120);
  std::vector<harness::Step> steps{harness::idle(1)};
  if (picture) steps.push_back(harness::keys(std::string(1, static_cast<char>('0' + picture)) + "\r"));
  for (std::size_t i = 0; i < frames.size(); ++i) {
    steps.push_back(harness::idle(speed / 60));
    steps.push_back(harness::at([i] { frames[i].copy(vga::adapter); }));
  }
  harness::reset(std::move(steps), 1766361600);
  harness::run([] { lumivex_run(); });
  std::vector<std::uint32_t> out(grid);
  flash::Guard guard;
  for (long n = 0; n < 3 * static_cast<long>(frames.size()); ++n) {
    guard.present(frames[static_cast<std::size_t>(n) % frames.size()], static_cast<double>(n) / 60, out.data());
    line(name, n, out.data(), guard);
  }
}

// A replay, each frame guarded again by a guard of its own (for its
// settled and region figures), which must show what the presenter showed.
long mismatches = 0;
void replayed(const std::string& name, const present::Run& r) {
  flash::Guard guard;
  std::vector<std::uint32_t> out(grid);
  present::replay(r, [&](long n, const vga::Frame& f, const std::uint32_t* shown) {
    guard.present(f, static_cast<double>(n) / r.hz, out.data());
    if (std::memcmp(out.data(), shown, grid * sizeof(std::uint32_t)) != 0) ++mismatches;
    line(name.c_str(), n, out.data(), guard);
  });
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "quick") == 0;
  if (argc > 1 && std::strncmp(argv[1], "bench-", 6) == 0) only = argv[1];
  benchframes("bench-menu-1000", 0, 1000);
  benchframes("bench-menu-max", 0, 10000000);
  benchframes("bench-shades-1000", 1, 1000);
  benchframes("bench-texture-1000", 7, 1000);
  benchframes("bench-shades-10000", 1, 10000);
  benchframes("bench-weave-max", 3, 10000000);
  benchframes("bench-twinkle-max", 8, 10000000);
  if (quick || only) return 0;
  const double seconds = 3;
  for (int hz : {60, 144})
    for (std::int64_t speed : {1000ll, 10000ll, 10000000ll})
      for (int picture = 0; picture <= 8; ++picture) {
        present::Run r;
        r.picture = picture;
        r.speed = speed;
        r.hz = hz;
        r.seconds = seconds;
        replayed("replay-" + std::to_string(picture) + "-" + std::to_string(speed) + "-" + std::to_string(hz), r);
      }
  for (int hz : {60, 144})
    for (std::int64_t speed : {1000ll, 10000000ll}) {
      present::Run r;
      r.speed = speed;
      r.hz = hz;
      r.seconds = 12;
      r.session = present::switches(7, speed, r.seconds);
      replayed("switches-" + std::to_string(speed) + "-" + std::to_string(hz), r);
    }
  std::fprintf(stderr, "frames the presenter showed other than a guard of its own: %ld\n", mismatches);
  return mismatches ? 1 : 0;
}
