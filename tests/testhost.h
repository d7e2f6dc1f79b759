// An in-process host for tests: it behaves like the scripted host (idle key
// tests, key presses, and checks run at a point of the run), and ends a run by
// throwing, so a test sees the exit status without the process ending.
#pragma once
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/vga.h"

namespace th {

struct Quit {
  int status;
};

struct Step {
  std::int64_t idle = -1;             // idle key tests, when >= 0
  std::vector<std::uint16_t> keys;    // else key presses, when fn is empty
  std::function<void()> fn;           // else a check run at this point
};

Step idle(std::int64_t n);
Step keys(std::string_view text);   // plain characters; use ext() for extended keys
Step keyv(std::vector<std::uint16_t> k);
Step at(std::function<void()> fn);

extern std::vector<Step> steps;     // what the host carries out, in order
extern std::int32_t now;            // what the clock reads
extern std::vector<std::int16_t> modes;  // every mode the adapter switched to

// Fresh adapter, console and host, with these steps.
void reset(std::vector<Step> s = {});

// Runs f until it returns or the host ends the run; returns the exit status
// (-1 when f returned by itself).
int run(const std::function<void()>& f);

}  // namespace th
