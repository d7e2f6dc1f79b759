#include "hosts/window/settings.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "hosts/shared/input/pictures.h"
#include "hosts/shared/input/switches.h"
#include "hosts/shared/pace/pacing.h"

namespace window {

const char* const usage =
    "usage: lumivex [--speed N|max] [--window|--fullscreen] [--stats] [--display N|NAME|random]\n"
    "               [--flash-guard on|off] [--cycle MINUTES] [--saver | --root | --window-id ID]\n"
    "       lumivex --help | --version\n"
    "Palette-animated colour patterns: a menu of eight displays; type a display's\n"
    "number and Enter, any key back to the menu, 0 and Enter to end.\n"
    "  --speed N|max      passes a second, 1 to 1000000000 (default 1000), or max\n"
    "  --window           start in a window\n"
    "  --fullscreen       start full screen (the default)\n"
    "  --stats            print the measured rates on standard error at the end\n"
    "  --display N|NAME|random  start in display 1 to 8 (shades, windows, weave,\n"
    "                     scribble, random-walk-1, random-walk-2, texture, twinkle),\n"
    "                     or one chosen from the clock\n"
    "  --flash-guard on|off  keep flashes below the safety limit (default on)\n"
    "  --cycle MINUTES    every MINUTES (above 0, decimals allowed) back to the menu\n"
    "                     and on to the next display, as if typed\n"
    "As a screen saver (a display straight away, random unless --display says):\n"
    "  --saver            full screen, no cursor; any key, click or mouse move ends it\n"
    "  --root             draw into XSCREENSAVER_WINDOW's window, else the root window\n"
    "  --window-id ID     draw into the X window ID (decimal, or hex after 0x)\n"
    "Each option wins over its variable: LUMIVEX_SPEED, LUMIVEX_WINDOW, LUMIVEX_STATS,\n"
    "LUMIVEX_DISPLAY, LUMIVEX_FLASH_GUARD. LUMIVEX_TRANSCRIPT=1: each screenshot with\n"
    "the run up to it as a replay script beside it.\n"
    "Keys: F1 the keys, Alt+Enter full screen, Ctrl+F11/Ctrl+F12 slower/faster,\n"
    "Ctrl+F5 screenshot, Ctrl+Shift+F5 start/stop a recording, Pause hold,\n"
    "Ctrl+C or Ctrl+Break end at once. A click on a menu line chooses it.\n"
    "Exit status: 0 ended, 1 no window, 2 bad usage, 130 interrupted, 143 terminated.\n";

namespace {

constexpr const char* speeds = "a number of passes a second from 1 to 1000000000, or max";
constexpr const char* displays =
    "1 to 8, a display's name (shades, windows, weave, scribble, random-walk-1, random-walk-2, texture, twinkle) "
    "or random";
constexpr const char* windowids = "an X window's id, decimal or hex after 0x";
constexpr const char* minutes = "a number of minutes above 0 (up to 10080, at most three decimals)";
constexpr const char* onoff = "on or off (or 1, yes, true; 0, no, false)";

bool speed(const char* v, Settings& s) {
  const std::int64_t n = parsespeed(v);
  if (n < 0) return false;
  s.speed = n;
  return true;
}

bool display(const char* v, Settings& s) {
  std::string f;
  for (const char* p = v; *p; ++p) f += (*p >= 'A' && *p <= 'Z') ? static_cast<char>(*p - 'A' + 'a') : *p;
  if (f == "random") {
    s.display = randomly;
    return true;
  }
  const int n = pictures::find(v);
  if (n < 1) return false;
  s.display = n;
  return true;
}

bool windowid(const char* v, Settings& s) {
  s.windowid = parsewindow(v);
  return s.windowid != 0;
}

bool cycle(const char* v, Settings& s) {
  s.cycle = parseminutes(v);
  return s.cycle > 0;
}

}  // namespace

int randomdisplay(std::uint64_t nanos) {
  // every bit of the time mixed into the low ones (SplitMix64's finish), so
  // that a clock counting in coarse steps chooses as evenly as a fine one
  std::uint64_t z = nanos + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return 1 + static_cast<int>(z % 8);
}

unsigned long parsewindow(const char* s) {
  if (!s || !*s) return 0;
  int base = 10;
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s += 2;
    if (!*s) return 0;
  }
  unsigned long v = 0;
  for (; *s; ++s) {
    int d;
    if (*s >= '0' && *s <= '9') d = *s - '0';
    else if (base == 16 && *s >= 'a' && *s <= 'f') d = *s - 'a' + 10;
    else if (base == 16 && *s >= 'A' && *s <= 'F') d = *s - 'A' + 10;
    else return 0;
    // X ids are 29 bits; anything past 32 is no window of any server
    v = v * static_cast<unsigned long>(base) + static_cast<unsigned long>(d);
    if (v > 0xFFFFFFFFul) return 0;
  }
  return v;
}

std::int64_t parseminutes(const char* s) {
  if (!s || !*s) return -1;
  std::int64_t whole = 0, frac = 0;
  int decimals = 0;
  bool point = false, digits = false;
  for (; *s; ++s) {
    if (*s == '.' && !point) {
      point = true;
      continue;
    }
    if (*s < '0' || *s > '9') return -1;
    digits = true;
    if (point) {
      if (++decimals > 3) return -1;
      frac = frac * 10 + (*s - '0');
    } else {
      whole = whole * 10 + (*s - '0');
      if (whole > 10080) return -1;
    }
  }
  if (!digits) return -1;
  for (int d = decimals; d < 3; ++d) frac *= 10;
  const std::int64_t ms = whole * 60000 + frac * 60;  // a thousandth of a minute is 60 ms
  return ms > 0 && ms <= 10080LL * 60000 ? ms : -1;
}

bool fromenv(Settings& s, std::string& err) {
  auto get = [](const char* name) -> const char* {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
  };
  if (const char* v = get("LUMIVEX_SPEED"); v && !speed(v, s)) {
    err = std::string("LUMIVEX_SPEED must be ") + speeds;
    return false;
  }
  const struct {
    const char* name;
    bool* to;
  } flags[] = {{"LUMIVEX_WINDOW", &s.windowed}, {"LUMIVEX_STATS", &s.stats}, {"LUMIVEX_FLASH_GUARD", &s.guard},
               {"LUMIVEX_TRANSCRIPT", &s.transcript}};
  for (const auto& f : flags) {
    const char* v = get(f.name);
    if (!v) continue;
    const int b = switches::parse(v);
    if (b < 0) {
      err = std::string(f.name) + " must be 1 or 0 (also on/off, yes/no, true/false)";
      return false;
    }
    *f.to = b == 1;
  }
  if (const char* v = get("LUMIVEX_DISPLAY"); v && !display(v, s)) {
    err = std::string("LUMIVEX_DISPLAY must be ") + displays;
    return false;
  }
  return true;
}

std::string nowindow(const char* display, const char* wayland, const char* asked, const std::string& sdl) {
  auto set = [](const char* v) { return v && *v; };
  std::string why;
  if (set(asked)) {
    why = std::string("SDL_VIDEODRIVER=") + asked + " could not be started (" + sdl + ")";
  } else if (!set(display) && !set(wayland)) {
    why = "no display to open it on: neither DISPLAY nor WAYLAND_DISPLAY is set";
  } else {
    why = "";
    if (set(wayland)) why += std::string("WAYLAND_DISPLAY=") + wayland;
    if (set(display)) why += std::string(why.empty() ? "" : " and ") + "DISPLAY=" + display;
    why += std::string(set(wayland) && set(display) ? " name" : " names") + " no display that could be opened (" + sdl + ")";
  }
  return why + "; run lumivex in a desktop session, or use lumivex-replay, which needs no display";
}

Action fromargs(int argc, const char* const* argv, Settings& s, std::string& err) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // --opt=value or --opt value
    std::string_view name = a;
    const char* value = nullptr;
    if (a.rfind("--", 0) == 0) {
      if (const auto eq = a.find('='); eq != std::string_view::npos) {
        name = a.substr(0, eq);
        value = argv[i] + eq + 1;
      }
    }
    auto takes = [&](const char* what, bool (*set)(const char*, Settings&)) {
      if (!value) {
        if (i + 1 >= argc) {
          err = std::string(name) + " needs a value: " + what;
          return false;
        }
        value = argv[++i];
      }
      if (!set(value, s)) {
        err = std::string(name) + " takes " + what + ", not '" + value + "'";
        return false;
      }
      return true;
    };
    auto plain = [&]() {
      if (!value) return true;
      err = std::string(name) + " takes no value";
      return false;
    };
    if (name == "-h" || name == "--help") {
      if (!plain()) return Action::bad;
      return Action::help;
    } else if (name == "--version") {
      if (!plain()) return Action::bad;
      return Action::version;
    } else if (name == "--speed") {
      if (!takes(speeds, speed)) return Action::bad;
    } else if (name == "--display") {
      if (!takes(displays, display)) return Action::bad;
    } else if (name == "--flash-guard") {
      // a switch's every word, as LUMIVEX_FLASH_GUARD and the page take it
      auto guard = [](const char* v, Settings& st) {
        const int on = switches::parse(v);
        if (on < 0) return false;
        st.guard = on == 1;
        return true;
      };
      if (!takes(onoff, guard)) return Action::bad;
    } else if (name == "--window" || name == "--fullscreen") {
      if (!plain()) return Action::bad;
      s.windowed = name == "--window";
    } else if (name == "--stats") {
      if (!plain()) return Action::bad;
      s.stats = true;
    } else if (name == "--root") {
      if (!plain()) return Action::bad;
      s.root = true;
      s.windowid = 0;
    } else if (name == "--window-id") {
      if (!takes(windowids, windowid)) return Action::bad;
      s.root = false;
    } else if (name == "--saver") {
      if (!plain()) return Action::bad;
      s.saver = true;
    } else if (name == "--cycle") {
      if (!takes(minutes, cycle)) return Action::bad;
    } else {
      err = (a.size() > 1 && a[0] == '-' ? "unknown option " : "unexpected argument ") + std::string(a) +
            " (options: --speed, --window, --fullscreen, --stats, --display, --flash-guard, --cycle, --saver, "
            "--root, --window-id, --help, --version)";
      return Action::bad;
    }
  }
  if (s.saver && s.hack()) {
    err = std::string("--saver opens a screen of its own; it cannot be used with ") +
          (s.root ? "--root" : "--window-id");
    return Action::bad;
  }
  return Action::run;
}

}  // namespace window
