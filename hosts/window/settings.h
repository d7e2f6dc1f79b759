// The window host's settings: from the environment, then the command line,
// which wins over it. Read by whoever opens the window (lumivex's main, the
// window benchmarks).
#pragma once
#include <cstdint>
#include <string>

namespace window {

struct Settings {
  std::int64_t speed = 1000;  // key tests a second at the start; 0 for as fast as possible
  bool windowed = false;      // a window instead of full screen
  bool stats = false;         // the measured rates on standard error at the end
  bool guard = true;          // the flash guard on what is shown
  int display = 0;            // 1 to 8: start in that display, as if its number and Enter were typed
};

// LUMIVEX_SPEED (N or max), LUMIVEX_WINDOW, LUMIVEX_STATS, LUMIVEX_FLASH_GUARD
// (1/0, on/off, yes/no, true/false), LUMIVEX_DISPLAY (1 to 8 or a name). An
// unset or empty variable leaves its default. False, with one line naming the
// variable and what it accepts, for a malformed one.
bool fromenv(Settings& s, std::string& err);

// What the command line asks for.
enum class Action { run, help, version, bad };

// The options over s: --speed N|max, --window, --fullscreen, --stats,
// --display N|NAME, --flash-guard on|off (each value also as --opt=value),
// -h/--help, --version. bad, with one line naming the option and what it
// accepts, for anything else.
Action fromargs(int argc, const char* const* argv, Settings& s, std::string& err);

// Why no window could be opened, in words that say what to do: display and
// wayland are DISPLAY and WAYLAND_DISPLAY (null when unset), sdl what SDL
// said, asked SDL_VIDEODRIVER when set.
std::string nowindow(const char* display, const char* wayland, const char* asked, const std::string& sdl);

// The usage --help prints.
extern const char* const usage;

}  // namespace window
