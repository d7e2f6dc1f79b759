// What the tests and benchmarks share: an in-process host over the scripted
// core (idle key tests, key presses, and hooks run at a point of the run; a
// run ends by throwing, so a test sees the exit status without the process
// ending), the test copy of the generator, the table of displays, and the
// palette entry read back as a packed colour.
#pragma once
#include <cstdint>
#include <functional>
#include <ostream>
#include <string_view>
#include <vector>

#include "program/shared/state.h"
#include "hosts/shared/scripted/scripted.h"

namespace harness {

using Step = scripted::Step;

Step idle(std::int64_t n);
Step keys(std::string_view text);  // plain characters; use keyv for extended keys
Step keyv(std::vector<std::uint16_t> k);
Step at(std::function<void()> fn);

// Fresh adapter, console, generator and host, with these steps and this clock.
void reset(std::vector<Step> steps = {}, std::int32_t now = 0);

// More steps at the end of the script.
void add(Step s);

// Runs f until it returns or the host ends the run; returns the exit status
// (-1 when f returned by itself).
int run(const std::function<void()>& f);

// Every mode the adapter switched to since the reset.
const std::vector<std::int16_t>& modes();

// The generator as the tests see it, to know in advance what the program
// will draw: the 32-bit state, bits 16 to 30 of it after each step.
struct Lcg {
  std::uint32_t s;
  int next() {
    s = s * 214013u + 2531011u;
    return static_cast<int>((s >> 16) & 0x7FFF);
  }
};

// The eight displays, by the names of the menu's order.
using Display = void (*)(state&);
struct Named {
  const char* name;
  Display d;
};
extern const Named displays[8];
// A row of a test over the displays is shown by its name (GoogleTest's
// printer), not as the bytes of its pointers.
inline void PrintTo(const Named& n, std::ostream* os) { *os << n.name; }

// Palette entry i of a 256 x 3 palette as a packed colour 0x00BBGGRR.
std::int32_t entry(const std::uint8_t (*pal)[3], int i);

}  // namespace harness
