/*
 * Builds one Settings record from the remembered state, the config file, the environment and the
 * command line, and prints it back for --settings. The sources work on the same record, each
 * overwriting what it names and noting the origin of the value, so the calls must run from the
 * weakest source to the strongest: fromfile for the state, fromfile for the config, fromenv, then
 * fromargs. The table names ties each spelling to its key, its setter and the sources that may use
 * it. listing and valueof turn the result back into text.
 */
#include "hosts/window/settings.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "hosts/shared/config/args.h"
#include "hosts/shared/config/conf.h"
#include "hosts/shared/input/pictures.h"
#include "hosts/shared/input/switches.h"
#include "hosts/shared/pace/pacing.h"

namespace window {

// The ranges and defaults here are plain text, not taken from the parsers below, so a changed
// limit has to be changed here too.
const char* const usage =
    "usage: lumivex [--speed N|max | --speed-steps N] [--window|--fullscreen] [--stats]\n"
    "               [--display N|NAME|random] [--flash-guard on|off] [--cycle MINUTES]\n"
    "               [--pictures FOLDER] [--saver | --root | --window-id ID]\n"
    "       lumivex --settings | --forget | --help | --version\n"
    "Palette-animated colour patterns: a menu of eight displays; type a display's\n"
    "number and Enter, any key back to the menu, 0 and Enter to end.\n"
    "  --speed N|max      passes a second, 1 to 1000000000 (default 1000, the normal\n"
    "                     speed), or max: as fast as the machine goes\n"
    "  --speed-steps N    N steps of Ctrl+F12 above the normal speed, each doubling\n"
    "                     it (below 0 of Ctrl+F11, each halving): 2 is speed x4\n"
    "  --window           start in a window\n"
    "  --fullscreen       start full screen (the default)\n"
    "  --stats            print the measured rates on standard error at the end\n"
    "  --display N|NAME|random  start in display 1 to 8 (shades, windows, weave,\n"
    "                     scribble, random-walk-1, random-walk-2, texture, twinkle),\n"
    "                     or one chosen from the clock\n"
    "  --flash-guard on|off  keep flashes below the safety limit (default on)\n"
    "  --cycle MINUTES    every MINUTES (above 0, decimals allowed) back to the menu\n"
    "                     and on to the next display, as if typed\n"
    "  --pictures FOLDER  where screenshots and recordings go (default: lumivex in\n"
    "                     the pictures folder, as ~/Pictures/lumivex)\n"
    "  --settings         print every setting in force and where it came from\n"
    "  --forget           forget the speed, window and size the window remembers\n"
    "As a screen saver (a display straight away, random unless --display says):\n"
    "  --saver            full screen, no cursor; any key, click or mouse move ends it\n"
    "  --root             draw into XSCREENSAVER_WINDOW's window, else the root window\n"
    "  --window-id ID     draw into the X window ID (decimal, or hex after 0x)\n"
    "Each source wins over the one before: the defaults; what the window remembers\n"
    "of its last runs; lumivex.conf in the config folder (~/.config/lumivex), lines\n"
    "of NAME = VALUE, the options' names; the variables LUMIVEX_SPEED,\n"
    "LUMIVEX_WINDOW, LUMIVEX_STATS, LUMIVEX_DISPLAY, LUMIVEX_FLASH_GUARD,\n"
    "LUMIVEX_PICTURES; the options. LUMIVEX_TRANSCRIPT=1: each screenshot with the\n"
    "run up to it as a replay script beside it.\n"
    "Keys: F1 the keys, Alt+Enter full screen, Ctrl+F11 slower, Ctrl+F12 faster,\n"
    "Ctrl+F5 screenshot, Ctrl+Shift+F5 start/stop a recording, Pause hold and go on,\n"
    "Ctrl+C or Ctrl+Break end at once. A click on a menu line chooses it.\n"
    "Exit status: 0 ended, 1 no window, 2 bad usage, 130 interrupted, 143 terminated.\n";

namespace {

// These phrases complete messages such as "cycle takes ..., not 'x'" and "... must be ...", so
// each reads as a noun phrase and states the limits its parser checks.
constexpr const char* stepcounts = "a number of speed steps from -10 to 20";
constexpr const char* windowids = "an X window's id, decimal or hex after 0x";
constexpr const char* minutes = "a number of minutes above 0 (up to 10080, at most three decimals)";
constexpr const char* folders = "a folder";
constexpr const char* sizes = "a window's size, WIDTHxHEIGHT, each 1 to 16384";
// Handed to the argument reader when nothing matches. It is written by hand: a new option needs a
// place here and in usage as well as in names.
constexpr const char* options =
    "--speed, --speed-steps, --window, --fullscreen, --stats, --display, --flash-guard, --cycle, --pictures, "
    "--saver, --root, --window-id, --settings, --forget, --help, --version";

// A speed of 0 stands for max, as valueof prints it.
bool speed(const char* v, Settings& s) { return pace::parsespeed(v, s.speed); }

// Stores the resulting speed, not the step count, so speed and speed-steps share one field and
// whichever is set later wins.
bool steps(const char* v, Settings& s) {
  const std::int64_t n = parsesteps(v);
  if (n < 0) return false;
  s.speed = n;
  return true;
}

bool display(const char* v, Settings& s) { return pictures::choose(v, s.display); }

// Minutes come in, milliseconds are kept: "1.5" is stored as 90000.
bool cycle(const char* v, Settings& s) {
  const std::int64_t ms = parseminutes(v);
  if (ms <= 0) return false;
  s.cycle = ms;
  return true;
}

// Takes whatever it is given. An empty value does not arrive here, as fromenv skips it and
// fromargs and fromfile reset the setting instead.
bool folder(const char* v, Settings& s) {
  s.pictures = v;
  return true;
}

// Reads WIDTHxHEIGHT into n[0] and n[1], the x moving i from one to the other: "800x600" gives 800
// and 600. The fields are written after both numbers pass, so a refused value leaves the old size
// whole.
bool size(const char* v, Settings& s) {
  int n[2] = {0, 0}, i = 0;
  for (const char* p = v; *p; ++p) {
    // An x counts as the separator once and not at the start; a second one falls through to the
    // digit test and is refused.
    if (*p == 'x' && i == 0 && p != v) {
      ++i;
      continue;
    }
    if (*p < '0' || *p > '9') return false;
    n[i] = n[i] * 10 + (*p - '0');
    // Checked at each digit, so a long run of digits is refused well before the int could
    // overflow.
    if (n[i] > 16384) return false;
  }
  // Refuses a text with no x, a zero side, and "800x", whose height is still 0.
  if (i != 1 || n[0] < 1 || n[1] < 1) return false;
  s.winw = n[0];
  s.winh = n[1];
  return true;
}

// A switch's every word, as the variables and the page take them.
template <bool Settings::*field>
bool toggle(const char* v, Settings& s) {
  // Negative means the word is not one of a switch's, 1 means on, and other results mean off.
  const int on = switches::parse(v);
  if (on < 0) return false;
  s.*field = on == 1;
  return true;
}

// Where a name is taken.
enum : unsigned { option = 1, config = 2, state = 4 };

// A name that sets a setting: in a file and after -- on the command line
// (where in takes it), by its variable where it has one.
struct Name {
  const char* name;
  Key key;
  // With nullptr, fromenv passes the name over.
  const char* variable;  // or nullptr
  const char* takes;     // what it takes, for messages
  // A plain function pointer, so the table can be constexpr; false means the value was refused.
  bool (*set)(const char* v, Settings& s);
  // The places that may use the name, as bits of option, config and state. With 0, as for
  // transcript, find never returns it and the variable is the one way to set it.
  unsigned in;
};

// Order matters where two names share a key: nameof returns the first, so speed stands before
// speed-steps. fromenv also goes through the variables in this order.
constexpr Name names[] = {
    {"speed", Key::speed, "LUMIVEX_SPEED", pace::speeds, speed, option | config | state},
    {"speed-steps", Key::speed, nullptr, stepcounts, steps, option | config},
    // on the command line --window and --fullscreen
    {"window", Key::window, "LUMIVEX_WINDOW", switches::words, toggle<&Settings::windowed>, config | state},
    {"display", Key::display, "LUMIVEX_DISPLAY", pictures::choices, display, option | config},
    {"flash-guard", Key::guard, "LUMIVEX_FLASH_GUARD", switches::words, toggle<&Settings::guard>, option | config},
    {"cycle", Key::cycle, nullptr, minutes, cycle, option | config},
    {"pictures", Key::pictures, "LUMIVEX_PICTURES", folders, folder, option | config},
    // on the command line --stats
    {"stats", Key::stats, "LUMIVEX_STATS", switches::words, toggle<&Settings::stats>, config},
    {"transcript", Key::transcript, "LUMIVEX_TRANSCRIPT", switches::words, toggle<&Settings::transcript>, 0},
    {"window-size", Key::size, nullptr, sizes, size, state},
};

// The one name --settings and the files give each setting.
const char* nameof(Key k) {
  for (const Name& n : names)
    if (n.key == k) return n.name;
  return "?";
}

// A name known elsewhere but not allowed in this place counts as unknown: window-size is found for
// the state and not for the config.
const Name* find(std::string_view name, unsigned in) {
  for (const Name& n : names)
    if ((n.in & in) && name == n.name) return &n;
  return nullptr;
}

// Setting k as it is by default.
void reset(Key k, Settings& s) {
  // The defaults come from a fresh Settings, so they are not repeated here. The origin is left
  // alone; callers set it themselves.
  const Settings d;
  switch (k) {
    case Key::speed: s.speed = d.speed; break;
    case Key::window: s.windowed = d.windowed; break;
    case Key::display: s.display = d.display; break;
    case Key::guard: s.guard = d.guard; break;
    case Key::cycle: s.cycle = d.cycle; break;
    case Key::pictures: s.pictures = d.pictures; break;
    case Key::stats: s.stats = d.stats; break;
    case Key::transcript: s.transcript = d.transcript; break;
    case Key::size: s.winw = d.winw, s.winh = d.winh; break;
    case Key::count: break;
  }
}

// The names a file of this kind takes, for its messages.
std::string takennames(unsigned in) {
  std::string t;
  for (const Name& n : names)
    if (n.in & in) t += std::string(t.empty() ? "" : ", ") + n.name;
  return t;
}

}  // namespace

// The line number is given for a config file alone, as in "file:PATH:12"; a remembered value shows
// just its path.
std::string Origin::text() const {
  switch (kind) {
    case remembered: return "remembered:" + where;
    case file: return "file:" + where + ":" + std::to_string(line);
    case variable: return "variable:" + where;
    case option: return "option:" + where;
    case fallback: break;
  }
  return "default";
}

int randomdisplay(std::uint64_t nanos) {
  // every bit of the time mixed into the low ones (SplitMix64's finish), so
  // that a clock counting in coarse steps chooses as evenly as a fine one
  std::uint64_t z = nanos + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // The low three bits choose, giving 1 to 8. As 8 divides 2 to the 64th, no display is favoured
  // by the remainder.
  return 1 + static_cast<int>(z % 8);
}

// Returns 0 for anything refused, so an id of 0 is refused as well. "0x1f" gives 1 * 16 + 15 = 31,
// and a leading 0 without x stays decimal: "010" is 10.
unsigned long parsewindow(const char* s) {
  if (!s || !*s) return 0;
  int base = 10;
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s += 2;
    // "0x" with no digits after it is refused.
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

// Works in whole numbers, so no decimal is rounded: "2.05" has whole 2 and frac 5 with two
// decimals, frac is padded to 50 thousandths, and the result is 120000 + 3000 = 123000 ms. Returns
// -1 for anything refused.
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
      // Stops at the digit that passes the limit, which also keeps whole from overflowing.
      if (whole > 10080) return -1;
    }
  }
  // Refuses "." alone, while "5." and ".5" are both taken.
  if (!digits) return -1;
  for (int d = decimals; d < 3; ++d) frac *= 10;
  const std::int64_t ms = whole * 60000 + frac * 60;  // a thousandth of a minute is 60 ms
  // The total is tested again because "0.000" gets this far as 0, and "10080.001" passes the test
  // on whole but is over the limit.
  return ms > 0 && ms <= 10080LL * 60000 ? ms : -1;
}

// Gives the speed that many steps from the normal one, or -1 for a refused text. The caller can
// tell them apart because it takes any negative result as a refusal.
std::int64_t parsesteps(const char* s) {
  if (!s || !*s) return -1;
  const bool negative = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  // Measured after the sign, so "-10" passes; two digits are enough for the range and keep n at 99
  // or less.
  if (!*s || std::strlen(s) > 2) return -1;
  int n = 0;
  for (; *s; ++s) {
    if (*s < '0' || *s > '9') return -1;
    n = n * 10 + (*s - '0');
  }
  if (negative) n = -n;
  return n >= -10 && n <= 20 ? pace::speedstep(n) : -1;
}

// Unset and empty variables leave the setting as it was, unlike an empty value in a file or after
// an option, which resets it. The first refused value ends the reading, with the variables before
// it already applied to s.
bool fromenv(Settings& s, std::string& err) {
  for (const Name& n : names) {
    if (!n.variable) continue;
    const char* v = std::getenv(n.variable);
    if (!v || !*v) continue;
    if (!n.set(v, s)) {
      err = std::string(n.variable) + " must be " +
            (n.takes == switches::words ? switches::variablewords : n.takes);
      return false;
    }
    s.origin(n.key) = {Origin::variable, n.variable, 0};
  }
  return true;
}

// Explains a failed start by its likeliest cause: a driver asked for by name comes first, then no
// display named at all, then the named ones that failed. Null and empty arguments both count as
// not set.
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
    // The verb follows the number of variables listed: two "name", one "names".
    why += std::string(set(wayland) && set(display) ? " name" : " names") + " no display that could be opened (" + sdl + ")";
  }
  return why + "; run lumivex in a desktop session, or use lumivex-replay, which needs no display";
}

// Reads the arguments left to right, so a later option overrides an earlier one for the same
// setting. On Action::bad, err holds the message, and s may already hold the options read before
// it.
Action fromargs(int argc, const char* const* argv, Settings& s, std::string& err) {
  Action action = Action::run;
  args::Reader a(argc, argv);
  while (a.next()) {
    const std::string_view name = a.name();
    const Origin given{Origin::option, std::string(name), 0};
    auto takes = [&](const char* what, auto&& set) { return a.take(what, [&](const char* v) { return set(v, s); }, err); };
    // a flag setting a setting to one value
    auto flag = [&](Key k, bool Settings::*field, bool to) {
      if (!a.plain(err)) return false;
      s.*field = to;
      s.origin(k) = given;
      return true;
    };
    // The option mask keeps window and stats from matching here, since on the command line they
    // are flags without a value and have branches of their own below.
    const Name* n = name.size() > 2 && name.rfind("--", 0) == 0 ? find(name.substr(2), option) : nullptr;
    if (n) {
      // an empty value is the setting's default: an option undoes the file
      const Key k = n->key;
      auto set = n->set;
      auto orreset = [&](const char* v, Settings& st) { return *v ? set(v, st) : (reset(k, st), true); };
      if (!takes(n->takes, orreset)) return Action::bad;
      // Recorded for an empty value too, so --settings shows that the option brought the default
      // back.
      s.origin(k) = given;
    } else if (name == "-h" || name == "--help") {
      if (!a.plain(err)) return Action::bad;
      // Help and version return at once, leaving later arguments unread; --settings and --forget
      // read on, so that options after them still count.
      return Action::help;
    } else if (name == "--version") {
      if (!a.plain(err)) return Action::bad;
      return Action::version;
    } else if (name == "--settings" || name == "--forget") {
      if (!a.plain(err)) return Action::bad;
      action = name == "--settings" ? Action::settings : Action::forget;
    } else if (name == "--window" || name == "--fullscreen") {
      if (!flag(Key::window, &Settings::windowed, name == "--window")) return Action::bad;
    } else if (name == "--stats") {
      if (!flag(Key::stats, &Settings::stats, true)) return Action::bad;
    } else if (name == "--root") {
      if (!a.plain(err)) return Action::bad;
      s.root = true;
      // --root and --window-id each clear the other's field, so the last one given decides where
      // to draw.
      s.windowid = 0;
    } else if (name == "--window-id") {
      // 0 is parsewindow's refusal, so the value stored is also the test.
      auto id = [](const char* v, Settings& st) { return (st.windowid = parsewindow(v)) != 0; };
      if (!takes(windowids, id)) return Action::bad;
      s.root = false;
    } else if (name == "--saver") {
      if (!a.plain(err)) return Action::bad;
      s.saver = true;
    } else {
      err = a.unknown(options);
      return Action::bad;
    }
  }
  // Tested after the loop so that the order of the options makes no difference.
  if (s.saver && s.hack()) {
    err = std::string("--saver opens a screen of its own; it cannot be used with ") +
          (s.root ? "--root" : "--window-id");
    return Action::bad;
  }
  return action;
}

// Applies a file's entries in order, so a name given twice keeps its last good value. A fault does
// not stop the reading: it is added to faults, and the setting keeps its earlier value and origin.
void fromfile(const std::string& path, std::string_view text, Kept kept, Settings& s,
              std::vector<std::string>& faults) {
  const unsigned in = kept == Kept::config ? config : state;
  const conf::Text t = conf::parse(text);
  auto fault = [&](int line, const std::string& what) {
    faults.push_back(path + ":" + std::to_string(line) + ": " + what);
  };
  // f walks the parser's faults alongside the entries, so that both kinds of message come out in
  // line order; the loop at the end adds those after the last entry.
  std::size_t f = 0;
  for (const conf::Entry& e : t.entries) {
    for (; f < t.faults.size() && t.faults[f].line < e.line; ++f) fault(t.faults[f].line, t.faults[f].what);
    const Name* n = find(e.name, in);
    if (!n) {
      fault(e.line, "no setting '" + e.name + "' here (the settings: " + takennames(in) + ")");
      continue;
    }
    if (e.value.empty()) {
      reset(n->key, s);
    } else if (!n->set(e.value.c_str(), s)) {  // (a setter changes nothing when it refuses)
      fault(e.line, e.name + " takes " + n->takes + ", not '" + e.value + "'");
      continue;
    }
    s.origin(n->key) = {kept == Kept::config ? Origin::file : Origin::remembered, path, e.line};
  }
  for (; f < t.faults.size(); ++f) fault(t.faults[f].line, t.faults[f].what);
}

// Gives the value in the form the setters read, with an empty text for a setting that has none.
std::string valueof(const Settings& s, Key k) {
  auto onoffof = [](bool b) { return std::string(b ? "on" : "off"); };
  switch (k) {
    case Key::speed: return s.speed == 0 ? "max" : std::to_string(s.speed);
    case Key::window: return onoffof(s.windowed);
    case Key::display: return s.display == randomly ? "random" : s.display ? pictures::name(s.display) : "";
    case Key::guard: return onoffof(s.guard);
    case Key::cycle: {
      if (s.cycle <= 0) return "";
      // Adding 1000 keeps the leading zeros of the thousandths: for 123000 ms the rest is 3000 /
      // 60 = 50, "1050" loses its 1 to become "050", then its last zero, and the result is "2.05".
      std::string frac = std::to_string(1000 + s.cycle % 60000 / 60).substr(1);
      while (!frac.empty() && frac.back() == '0') frac.pop_back();
      return std::to_string(s.cycle / 60000) + (frac.empty() ? "" : "." + frac);
    }
    case Key::pictures: return s.pictures;
    case Key::stats: return onoffof(s.stats);
    case Key::transcript: return onoffof(s.transcript);
    case Key::size: return s.winw > 0 ? std::to_string(s.winw) + "x" + std::to_string(s.winh) : "";
    case Key::count: break;
  }
  return "";
}

// One line a key in the order of the enum: origin, tab, name and value, then a gloss in brackets.
// After --window that is "option:--window", a tab and "window = on (a window)". The folder is
// passed in by the caller, since it may differ from the setting.
std::string listing(const Settings& s, const std::string& pictures) {
  std::string out;
  for (int i = 0; i < nkeys; ++i) {
    const Key k = static_cast<Key>(i);
    std::string v = k == Key::pictures ? pictures : valueof(s, k), gloss;
    switch (k) {
      case Key::speed: gloss = pace::speedwords(s.speed); break;
      case Key::window: gloss = s.windowed ? "a window" : "full screen"; break;
      case Key::display: gloss = s.display ? "" : "none: the menu"; break;
      case Key::cycle: gloss = s.cycle ? "minutes" : "none: never"; break;
      case Key::pictures:
        // Shown when the folder passed in is not the text that was set, so that both can be seen.
        if (!s.pictures.empty() && s.pictures != pictures) gloss = "as given: " + s.pictures;
        break;
      case Key::size: gloss = s.winw ? "" : "none: fitted to the screen"; break;
      default: break;
    }
    out += s.origin(k).text() + "\t" + nameof(k) + " =" + (v.empty() ? "" : " " + v) +
           (gloss.empty() ? "" : " (" + gloss + ")") + "\n";
  }
  return out;
}

}  // namespace window
