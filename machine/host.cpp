// The PC's side of the host boundary: all that a host may do to the model.
#include "machine/host.h"

#include <cstdint>

#include "machine/adapter.h"
#include "machine/rt.h"

namespace host {

const vga::Frame& screen() { return vga::adapter; }

bool press(std::uint16_t key) {
  vga::idle = 0;  // no idle tests may be owed while a key waits
  return vga::adapter.keys.push(key);
}

int queued() { return vga::adapter.keys.n; }

bool grant(std::int64_t n) {
  if (vga::adapter.haskey() || n <= 0) return false;
  constexpr std::int64_t most = INT64_MAX;
  vga::idle = n > most - vga::idle ? most : vga::idle + n;
  return true;
}

std::int64_t owed() { return vga::idle; }

std::int64_t drop() {
  const std::int64_t n = vga::idle;
  vga::idle = 0;
  return n;
}

void poweron() {
  vga::adapter = vga::Adapter{};
  vga::idle = 0;
  rt::con = rt::Console{};
  rt::seed = 0;
}

}  // namespace host
