/*
 * Turns the environment and the command line into one Settings, and holds the usage text. Small
 * setters of one shape, a value's text and the Settings to fill, each return false to refuse;
 * fromenv and fromargs reach them through tables that pair a name with its setter and the wording
 * of what it takes. The environment has to be read first: both passes write the same fields, so
 * whatever runs later wins.
 */
#include "hosts/terminal/settings.h"

#include <cstdlib>
#include <string_view>

#include "hosts/shared/config/args.h"
#include "hosts/shared/input/pictures.h"
#include "hosts/shared/input/switches.h"
#include "hosts/shared/pace/pacing.h"

namespace term {

// Ranges and defaults are plain text here: 1 to 120 has to agree with fps() and rates, and 30 with
// the initial value in Settings.
const char* const usage =
    "usage: lumivex-term [--speed N|max] [--display N|NAME|random] [--flash-guard on|off]\n"
    "                    [--colors 16|256|24bit] [--fps N] [--saver] [--stats] [--transcript FILE]\n"
    "       lumivex --terminal [OPTION...]   (the same)\n"
    "       lumivex-term --help | --version\n"
    "Palette-animated colour patterns in the terminal: a menu of eight displays; type\n"
    "a display's number and Enter, any key back to the menu, 0 and Enter to end.\n"
    "  --speed N|max      passes a second, 1 to 1000000000 (default 1000), or max\n"
    "  --display N|NAME|random  start in display 1 to 8 (shades, windows, weave,\n"
    "                     scribble, random-walk-1, random-walk-2, texture, twinkle),\n"
    "                     or one chosen at random\n"
    "  --flash-guard on|off  keep flashes below the safety limit (default on)\n"
    "  --colors 16|256|24bit  the terminal's colours (default: 24bit where COLORTERM\n"
    "                     says truecolor or 24bit, 256 where TERM has 256, else 16)\n"
    "  --fps N            at most N frames a second, 1 to 120 (default 30); fewer\n"
    "                     where the terminal takes fewer\n"
    "  --saver            a display at once; the first key ends it with status 0\n"
    "                     (tmux: set -g lock-command 'lumivex --terminal --saver')\n"
    "  --stats            print what was written on standard error at the end\n"
    "  --transcript FILE  at the end, the run up to the last frame shown, as a\n"
    "                     replay script (lumivex-replay) in FILE\n"
    "Each option wins over its variable: LUMIVEX_SPEED, LUMIVEX_DISPLAY,\n"
    "LUMIVEX_FLASH_GUARD.\n"
    "Keys: F1 the keys, Ctrl+F11/Ctrl+F12 slower/faster, Ctrl+C end at once.\n"
    "Exit status: 0 ended, 1 the terminal failed, 2 bad usage or not a terminal,\n"
    "130 interrupted, 129 hung up, 143 terminated.\n";

namespace {

constexpr const char* depths = "16, 256 or 24bit";
constexpr const char* rates = "a number of frames a second from 1 to 120";

bool speed(const char* v, Settings& s) { return pace::parsespeed(v, s.speed); }

bool display(const char* v, Settings& s) { return pictures::choose(v, s.display); }

// A negative result means the word was not understood, and the guard then keeps its earlier value;
// otherwise 1 turns it on and anything else off.
bool guard(const char* v, Settings& s) {
  const int on = switches::parse(v);
  if (on < 0) return false;
  s.guard = on == 1;
  return true;
}

// main works the depth out from COLORTERM and TERM only while colorsset is false, so an accepted
// value must set it.
bool colors(const char* v, Settings& s) {
  s.colorsset = parsedepth(v, s.colors);
  return s.colorsset;
}

// The value is read as a speed, then narrowed: 120 passes and 121 is refused. The lower bound also
// turns away 0, and the cast cannot overflow after these checks.
bool fps(const char* v, Settings& s) {
  const std::int64_t n = pace::parsespeed(v);
  if (n < 1 || n > 120) return false;
  s.fps = static_cast<int>(n);
  return true;
}

// An empty name is refused because an empty field is also the default, which could not be told
// from no transcript being asked for.
bool transcript(const char* v, Settings& s) {
  s.transcript = v;
  return !s.transcript.empty();
}

struct Option {
  const char* name;
  const char* takes;  // what its value is; null: it takes none
  bool (*set)(const char*, Settings&);
};

// The assignment's own value, true, is the result, so a flag's setter cannot refuse.
bool saver(const char*, Settings& s) { return s.saver = true; }
bool stats(const char*, Settings& s) { return s.stats = true; }
bool nothing(const char*, Settings&) { return true; }

// A null in the second place marks a flag, whose setter is handed a null value and must not read
// it. A new option needs its row here and its name in both fromargs' list and the usage text.
constexpr Option options[] = {
    {"--speed", pace::speeds, speed}, {"--display", pictures::choices, display}, {"--flash-guard", switches::words, guard},
    {"--colors", depths, colors},     {"--fps", rates, fps},             {"--transcript", "a file's name", transcript},
    {"--saver", nullptr, saver},      {"--stats", nullptr, stats},       {"--terminal", nullptr, nothing},
};

}  // namespace

// Stops at the first malformed variable, with those before it already stored: a good speed stays
// set when the display is bad.
bool fromenv(Settings& s, std::string& err) {
  const struct {
    const char* name;
    const char* takes;
    bool (*set)(const char*, Settings&);
  } vars[] = {{"LUMIVEX_SPEED", pace::speeds, speed},
              {"LUMIVEX_DISPLAY", pictures::choices, display},
              {"LUMIVEX_FLASH_GUARD", switches::variablewords, guard}};
  for (const auto& v : vars) {
    const char* value = std::getenv(v.name);
    // An empty variable counts as unset. The order matters: the pointer is tested before it is
    // read, and the setter runs only on real text.
    if (!value || !*value || v.set(value, s)) continue;
    err = std::string(v.name) + " must be " + v.takes;
    return false;
  }
  return true;
}

// Arguments take effect from left to right, and the first bad one, help or version ends the
// reading: "--fps 500 --help" is bad, "--help --fps 500" is help. A repeated option keeps its last
// value.
Action fromargs(int argc, const char* const* argv, Settings& s, std::string& err) {
  args::Reader a(argc, argv);
  while (a.next()) {
    const std::string_view name = a.name();
    if (a.word() == "-h" || a.word() == "--help") return Action::help;
    if (a.word() == "--version") return Action::version;
    const Option* o = nullptr;
    for (const Option& c : options)
      if (name == c.name) o = &c;
    if (!o) {
      err = a.unknown("--speed, --display, --flash-guard, --colors, --fps, --saver, --stats, --transcript, --help, "
                      "--version");
      return Action::bad;
    }
    if (!o->takes) {
      if (!a.plain(err)) return Action::bad;
      o->set(nullptr, s);
      continue;
    }
    if (!a.take(o->takes, [&](const char* v) { return o->set(v, s); }, err)) return Action::bad;
  }
  return Action::run;
}

}  // namespace term
