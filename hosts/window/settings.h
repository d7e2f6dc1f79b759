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
  bool transcript = false;    // each screenshot with the run up to it as a replay script
  int display = 0;            // 1 to 8: start in that display, as if its number and Enter were typed;
                              // randomly (-1): one of them, chosen from the clock when it starts
  // A screen saver's conventions. A hack draws into a window it is given
  // (--root: XSCREENSAVER_WINDOW's, else the root window; --window-id) and
  // never opens one of its own; the saver mode is full screen and ends on
  // any key, click or move of the mouse.
  bool root = false;
  unsigned long windowid = 0;  // --window-id; 0 for none
  bool saver = false;
  std::int64_t cycle = 0;      // milliseconds between displays (--cycle); 0 for never
  bool hack() const { return root || windowid != 0; }
};

constexpr int randomly = -1;  // Settings::display: one of the eight, from the clock

// The display a random choice makes at a time read off the clock
// (nanoseconds): 1 to 8, each about as often as another over the clock's
// values, also when it counts in microseconds, milliseconds or seconds.
int randomdisplay(std::uint64_t nanos);

// An X window id as XScreenSaver and xwininfo write them: decimal, or hex
// after 0x. 0 for anything else (an id is never 0).
unsigned long parsewindow(const char* s);

// Minutes as --cycle takes them, to milliseconds: a number above 0 with
// at most three decimals, up to a week (10080). -1 if malformed.
std::int64_t parseminutes(const char* s);

// LUMIVEX_SPEED (N or max), LUMIVEX_WINDOW, LUMIVEX_STATS, LUMIVEX_FLASH_GUARD,
// LUMIVEX_TRANSCRIPT (1/0, on/off, yes/no, true/false), LUMIVEX_DISPLAY (1 to
// 8, a name or random). An
// unset or empty variable leaves its default. False, with one line naming the
// variable and what it accepts, for a malformed one.
bool fromenv(Settings& s, std::string& err);

// What the command line asks for.
enum class Action { run, help, version, bad };

// The options over s: --speed N|max, --window, --fullscreen, --stats,
// --display N|NAME|random, --flash-guard on|off, --root, --window-id ID,
// --saver, --cycle MINUTES (each value also as --opt=value), -h/--help,
// --version. bad, with one line naming the option and what it accepts, for
// anything else, and for --saver with --root or --window-id.
Action fromargs(int argc, const char* const* argv, Settings& s, std::string& err);

// Why no window could be opened, in words that say what to do: display and
// wayland are DISPLAY and WAYLAND_DISPLAY (null when unset), sdl what SDL
// said, asked SDL_VIDEODRIVER when set.
std::string nowindow(const char* display, const char* wayland, const char* asked, const std::string& sdl);

// The usage --help prints.
extern const char* const usage;

}  // namespace window
