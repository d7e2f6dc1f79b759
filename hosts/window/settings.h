// The window host's settings, read from the environment by whoever opens the
// window (lumivex's main, the window benchmarks).
#pragma once
#include <cstdint>
#include <string>

namespace window {

struct Settings {
  std::int64_t speed = 1000;  // key tests a second at the start; 0 for as fast as possible
  bool windowed = false;      // a window instead of full screen
  bool stats = false;         // the measured rates on standard error at the end
};

// LUMIVEX_SPEED, LUMIVEX_WINDOW, LUMIVEX_STATS. False, with the reason, for a
// malformed one.
bool fromenv(Settings& s, std::string& err);

}  // namespace window
