// The frames the guard's benchmarks present: two seconds of a 60 Hz screen
// of one picture (0 the menu) at one speed, taken through the whole
// program as the window would be handed them.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "machine/adapter.h"
#include "machine/frame.h"
#include "program/driver/lumivex.h"
#include "tests/support.h"

inline void guardframes(std::vector<vga::Frame>& frames, int picture, std::int64_t speed) {
  frames.resize(120);
  std::vector<harness::Step> steps{harness::idle(1)};
  if (picture) steps.push_back(harness::keys(std::string(1, static_cast<char>('0' + picture)) + "\r"));
  for (std::size_t i = 0; i < frames.size(); ++i) {
    steps.push_back(harness::idle(speed / 60));
    steps.push_back(harness::at([&frames, i] { frames[i].copy(vga::adapter); }));
  }
  harness::reset(std::move(steps), 1766361600);
  harness::run([] { lumivex_run(); });
}
