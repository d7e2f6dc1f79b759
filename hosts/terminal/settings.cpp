#include "hosts/terminal/settings.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "hosts/shared/input/pictures.h"
#include "hosts/shared/input/switches.h"
#include "hosts/shared/pace/pacing.h"

namespace term {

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

constexpr const char* speeds = "a number of passes a second from 1 to 1000000000, or max";
constexpr const char* displays =
    "1 to 8, a display's name (shades, windows, weave, scribble, random-walk-1, random-walk-2, texture, twinkle) "
    "or random";
constexpr const char* onoff = "on or off (or 1, yes, true; 0, no, false)";
constexpr const char* depths = "16, 256 or 24bit";
constexpr const char* rates = "a number of frames a second from 1 to 120";

bool speed(const char* v, Settings& s) {
  const std::int64_t n = window::parsespeed(v);
  if (n < 0) return false;
  s.speed = n;
  return true;
}

bool display(const char* v, Settings& s) {
  if (strcasecmp(v, "random") == 0) {
    s.display = randomly;
    return true;
  }
  const int n = pictures::find(v);
  if (n < 1) return false;
  s.display = n;
  return true;
}

bool guard(const char* v, Settings& s) {
  const int on = switches::parse(v);
  if (on < 0) return false;
  s.guard = on == 1;
  return true;
}

bool colors(const char* v, Settings& s) {
  s.colorsset = parsedepth(v, s.colors);
  return s.colorsset;
}

bool fps(const char* v, Settings& s) {
  const std::int64_t n = window::parsespeed(v);
  if (n < 1 || n > 120) return false;
  s.fps = static_cast<int>(n);
  return true;
}

bool transcript(const char* v, Settings& s) {
  s.transcript = v;
  return !s.transcript.empty();
}

struct Option {
  const char* name;
  const char* takes;  // what its value is; null: it takes none
  bool (*set)(const char*, Settings&);
};

bool saver(const char*, Settings& s) { return s.saver = true; }
bool stats(const char*, Settings& s) { return s.stats = true; }
bool nothing(const char*, Settings&) { return true; }

constexpr Option options[] = {
    {"--speed", speeds, speed},       {"--display", displays, display},  {"--flash-guard", onoff, guard},
    {"--colors", depths, colors},     {"--fps", rates, fps},             {"--transcript", "a file's name", transcript},
    {"--saver", nullptr, saver},      {"--stats", nullptr, stats},       {"--terminal", nullptr, nothing},
};

}  // namespace

bool fromenv(Settings& s, std::string& err) {
  const struct {
    const char* name;
    const char* takes;
    bool (*set)(const char*, Settings&);
  } vars[] = {{"LUMIVEX_SPEED", speeds, speed},
              {"LUMIVEX_DISPLAY", displays, display},
              {"LUMIVEX_FLASH_GUARD", "1 or 0 (also on/off, yes/no, true/false)", guard}};
  for (const auto& v : vars) {
    const char* value = std::getenv(v.name);
    if (!value || !*value || v.set(value, s)) continue;
    err = std::string(v.name) + " must be " + v.takes;
    return false;
  }
  return true;
}

Action fromargs(int argc, const char* const* argv, Settings& s, std::string& err) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "-h" || a == "--help") return Action::help;
    if (a == "--version") return Action::version;
    const auto eq = a.rfind("--", 0) == 0 ? a.find('=') : std::string_view::npos;
    const std::string_view name = a.substr(0, eq);
    const Option* o = nullptr;
    for (const Option& c : options)
      if (name == c.name) o = &c;
    if (!o) {
      err = (a.size() > 1 && a[0] == '-' ? "unknown option " : "unexpected argument ") + std::string(a) +
            " (options: --speed, --display, --flash-guard, --colors, --fps, --saver, --stats, --transcript, "
            "--help, --version)";
      return Action::bad;
    }
    const char* value = eq == std::string_view::npos ? nullptr : argv[i] + eq + 1;
    if (!o->takes) {
      if (value) {
        err = std::string(name) + " takes no value";
        return Action::bad;
      }
      o->set(nullptr, s);
      continue;
    }
    if (!value) {
      if (i + 1 >= argc) {
        err = std::string(name) + " needs a value: " + o->takes;
        return Action::bad;
      }
      value = argv[++i];
    }
    if (!o->set(value, s)) {
      err = std::string(name) + " takes " + o->takes + ", not '" + value + "'";
      return Action::bad;
    }
  }
  return Action::run;
}

}  // namespace term
