// Any end points, on or off the screen: the line writes inside the screen
// only, the same pixels whichever end is the current position, and (for
// lines short enough to check quickly) just the pixels of the rule.
#include <cstdint>
#include <cstring>
#include <utility>

#include "machine/adapter.h"
#include "machine/gfx.h"
#include "machine/host.h"

// The scripted host with no steps: drawing never asks for one.
namespace host {
void quit(int) { __builtin_trap(); }
}  // namespace host

namespace {
vga::Adapter other;
std::uint8_t want[320 * 200];

std::int16_t get16(const std::uint8_t* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::int16_t x0 = get16(data), y0 = get16(data + 2), x1 = get16(data + 4), y1 = get16(data + 6);
  if (size > 8 && (data[8] & 1)) {  // mostly near the screen, where lines are drawn
    x0 = static_cast<std::int16_t>(x0 % 700 - 190);
    y0 = static_cast<std::int16_t>(y0 % 500 - 150);
    x1 = static_cast<std::int16_t>(x1 % 700 - 190);
    y1 = static_cast<std::int16_t>(y1 % 500 - 150);
  }
  vga::Adapter& a = vga::adapter;
  a.setmode(19);
  std::memset(a.px + 320 * 200, 0xAB, sizeof a.px - 320 * 200);  // past the screen: must stay
  a.setcolor(9);
  a.moveto(x0, y0);
  a.lineto(x1, y1);
  // compared whole, not byte by byte: a loop over 64000 bytes, instrumented
  // for coverage, would be most of an input's time
  static std::uint8_t past[sizeof a.px - 320 * 200];
  if (past[0] != 0xAB) std::memset(past, 0xAB, sizeof past);
  if (std::memcmp(a.px + 320 * 200, past, sizeof past) != 0) __builtin_trap();
  if (a.x != x1 || a.y != y1) __builtin_trap();
  other.setmode(19);
  other.setcolor(9);
  other.moveto(x1, y1);
  other.lineto(x0, y0);
  if (std::memcmp(a.px, other.px, 320 * 200) != 0) __builtin_trap();

  // The rule itself, one division a pixel, where the line is not too long.
  std::int64_t ax = x0, ay = y0, bx = x1, by = y1;
  if (bx < ax || (bx == ax && by < ay)) {
    std::swap(ax, bx);
    std::swap(ay, by);
  }
  const std::int64_t dx = bx - ax, dy = by > ay ? by - ay : ay - by;
  const std::int64_t major = dx > dy ? dx : dy, minor = dx > dy ? dy : dx;
  if (major > 2000) return 0;
  std::memset(want, 0, sizeof want);
  for (std::int64_t k = 0; k <= major; ++k) {
    const std::int64_t q = major ? (4 * k * minor + 3 * major) / (4 * major) : 0;
    const std::int64_t x = dx >= dy ? ax + k : ax + q;
    const std::int64_t y = dx >= dy ? ay + (by < ay ? -q : q) : ay + (by < ay ? -k : k);
    if (x >= 0 && x < 320 && y >= 0 && y < 200) want[y * 320 + x] = 9;
  }
  if (std::memcmp(a.px, want, sizeof want) != 0) __builtin_trap();
  return 0;
}
