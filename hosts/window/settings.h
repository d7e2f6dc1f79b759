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
  bool guard = true;          // the flash guard on what is shown
};

// LUMIVEX_SPEED, LUMIVEX_WINDOW, LUMIVEX_STATS, LUMIVEX_FLASH_GUARD (0 turns
// the guard off). False, with the reason, for a malformed one.
bool fromenv(Settings& s, std::string& err);

// The command line: --flash-guard=on or off, which wins over the
// environment. False, with the reason, for anything else.
bool fromargs(int argc, const char* const* argv, Settings& s, std::string& err);

}  // namespace window
