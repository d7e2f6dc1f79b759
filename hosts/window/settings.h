// The window host's settings, pure: what each source says (the remembered
// choices, lumivex.conf, the environment, the command line, applied in that
// order, each over the one before), where each setting in force came from,
// and the words for both. Read by whoever opens the window (lumivex's main,
// through sources.h; the window benchmarks).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/shared/input/pictures.h"
#include "hosts/shared/pace/pacing.h"

namespace window {

// The settings a person sets, each by one name in lumivex.conf and on the
// command line (--name), most also by a variable.
enum class Key { speed, window, display, guard, cycle, pictures, stats, transcript, size, count };
constexpr int nkeys = static_cast<int>(Key::count);

// Where the value of a setting in force came from.
struct Origin {
  enum Kind { fallback, remembered, file, variable, option } kind = fallback;
  std::string where;  // the file's path, the variable's name, the option as given (--speed)
  int line = 0;       // the file's line
  // As --settings says it: default, remembered:PATH, file:PATH:LINE,
  // variable:NAME, option:--NAME.
  std::string text() const;
};

struct Settings {
  std::int64_t speed = pace::normal;  // key tests a second at the start; 0 for as fast as possible
  bool windowed = false;      // a window instead of full screen
  bool stats = false;         // the measured rates on standard error at the end
  bool guard = true;          // the flash guard on what is shown
  bool transcript = false;    // each screenshot with the run up to it as a replay script
  int display = 0;            // 1 to 8: start in that display, as if its number and Enter were typed;
                              // randomly (-1): one of them, chosen from the clock when it starts
  std::int64_t cycle = 0;     // milliseconds between displays (--cycle); 0 for never
  std::string pictures;       // the folder named for screenshots and recordings, as given; "" for the
                              // default (folder.h says where, and what a relative name is from)
  int winw = 0, winh = 0;     // the window's size when it opens in one (remembered); 0 to fit the screen
  // A screen saver's conventions. A hack draws into a window it is given
  // (--root: XSCREENSAVER_WINDOW's, else the root window; --window-id) and
  // never opens one of its own; the saver mode is full screen and ends on
  // any key, click or move of the mouse.
  bool root = false;
  unsigned long windowid = 0;  // --window-id; 0 for none
  bool saver = false;
  bool hack() const { return root || windowid != 0; }
  // The window a person works in, not a screen saver: it remembers its
  // choices and shows the hint at the start.
  bool live() const { return !saver && !hack(); }
  bool first = false;  // nothing remembered yet: the window's first start ever (remember.h)
  bool hint = true;    // the hint of the start (hint.h), in a live window; the benchmarks go without

  std::array<Origin, nkeys> from{};  // where each setting came from, by Key
  Origin& origin(Key k) { return from[static_cast<std::size_t>(k)]; }
  const Origin& origin(Key k) const { return from[static_cast<std::size_t>(k)]; }
};

constexpr int randomly = pictures::randomly;  // Settings::display: one of the eight, from the clock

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

// --speed-steps N: the speed N steps of Ctrl+F12 above the normal speed
// (below it, of Ctrl+F11, for N under 0), -10 to 20. -1 if malformed.
std::int64_t parsesteps(const char* s);

// LUMIVEX_SPEED (N or max), LUMIVEX_WINDOW, LUMIVEX_STATS, LUMIVEX_FLASH_GUARD,
// LUMIVEX_TRANSCRIPT (1/0, on/off, yes/no, true/false), LUMIVEX_DISPLAY (1 to
// 8, a name or random), LUMIVEX_PICTURES (a folder). An unset or empty
// variable leaves what is there. False, with one line naming the variable
// and what it accepts, for a malformed one.
bool fromenv(Settings& s, std::string& err);

// What the command line asks for.
enum class Action { run, help, version, settings, forget, bad };

// The options over s: --speed N|max, --speed-steps N, --window, --fullscreen,
// --stats, --display N|NAME|random, --flash-guard on|off, --cycle MINUTES,
// --pictures FOLDER, --root, --window-id ID, --saver (each value also as
// --opt=value; an empty value is the setting's default, so an option can
// undo the file), -h/--help, --version, --settings, --forget. bad, with one
// line naming the option and what it accepts, for anything else, and for
// --saver with --root or --window-id.
Action fromargs(int argc, const char* const* argv, Settings& s, std::string& err);

// Where a settings file's lines go.
enum class Kept {
  config,      // lumivex.conf, the person's: the options' names, but for the modes and the actions
  remembered,  // the remembered choices, the window's own: speed, window and window-size
};

// The entries of a settings file at path over s, each with its line as its
// origin. A bad line (a name the file does not take, a bad value, a line
// that is no setting) is one line in faults, "PATH:LINE: what is wrong",
// and leaves s as it was; the others are taken.
void fromfile(const std::string& path, std::string_view text, Kept kept, Settings& s,
              std::vector<std::string>& faults);

// Each setting in force and where it came from, a line each, as git config
// --show-origin says them: the origin, a tab, then "name = value" (and in
// brackets what the value means where words help). pictures: the folder
// the pictures go to, as worked out (folder.h).
std::string listing(const Settings& s, const std::string& pictures);

// The value of setting k in s as a settings file writes it (what fromfile
// reads back the same): speed 1000 or max, window on or off, window-size
// 960x720, display weave or random, a folder as given; "" for a default
// that has no value of its own (no display, no cycle, no size).
std::string valueof(const Settings& s, Key k);

// Why no window could be opened, in words that say what to do: display and
// wayland are DISPLAY and WAYLAND_DISPLAY (null when unset), sdl what SDL
// said, asked SDL_VIDEODRIVER when set.
std::string nowindow(const char* display, const char* wayland, const char* asked, const std::string& sdl);

// The usage --help prints.
extern const char* const usage;

}  // namespace window
