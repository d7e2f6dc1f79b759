// The window's settings and where they come from (the command line, the
// environment, lumivex.conf, the remembered choices), the remembered
// choices written, and the pictures' folder.
#include <gtest/gtest.h>

#include <SDL2/SDL_keycode.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hosts/shared/input/pointer.h"
#include "hosts/window/folder.h"
#include "hosts/window/keys.h"
#include "hosts/window/remember.h"
#include "hosts/window/saver.h"
#include "hosts/window/scale.h"
#include "hosts/window/settings.h"
#include "machine/frame.h"
#include "tests/scratch.h"


namespace {

// lumivex's command line read over the defaults, for the tables below: the
// settings it leaves and its words joined (for the messages). What it asks
// for is checked against action, and a bad one's message, one line, against
// the words it must hold.
struct Parsed {
  window::Settings s;
  std::string line;
};
Parsed parse(const std::vector<const char*>& args, window::Action action, const char* says) {
  std::vector<const char*> argv{"lumivex"};
  argv.insert(argv.end(), args.begin(), args.end());
  Parsed p;
  for (auto a : args) p.line += std::string(a) + " ";
  std::string err;
  EXPECT_EQ(window::fromargs(static_cast<int>(argv.size()), argv.data(), p.s, err), action) << p.line << err;
  if (action == window::Action::bad) {
    EXPECT_NE(err.find(says), std::string::npos) << p.line << ": " << err;
    EXPECT_EQ(err.find('\n'), std::string::npos) << err;
  }
  return p;
}

// The command line over the defaults: what it asks for, the settings it
// leaves, and for a bad one the words its message must hold.
TEST(Settings, CommandLine) {
  struct Case {
    std::vector<const char*> args;
    window::Action action;
    std::int64_t speed;
    bool windowed, stats, guard;
    int display;
    const char* says;  // for bad ones
  } cases[] = {
      {{}, window::Action::run, 1000, false, false, true, 0, ""},
      {{"--speed", "250"}, window::Action::run, 250, false, false, true, 0, ""},
      {{"--speed=max"}, window::Action::run, 0, false, false, true, 0, ""},
      {{"--window", "--stats"}, window::Action::run, 1000, true, true, true, 0, ""},
      {{"--window", "--fullscreen"}, window::Action::run, 1000, false, false, true, 0, ""},
      {{"--display", "3"}, window::Action::run, 1000, false, false, true, 3, ""},
      {{"--display=Random-Walk-2"}, window::Action::run, 1000, false, false, true, 6, ""},
      {{"--display", "twinkle"}, window::Action::run, 1000, false, false, true, 8, ""},
      {{"--flash-guard=off"}, window::Action::run, 1000, false, false, false, 0, ""},
      {{"--flash-guard", "off", "--flash-guard", "on"}, window::Action::run, 1000, false, false, true, 0, ""},
      {{"--flash-guard=1"}, window::Action::run, 1000, false, false, true, 0, ""},
      {{"--flash-guard", "No"}, window::Action::run, 1000, false, false, false, 0, ""},
      {{"--flash-guard=FALSE"}, window::Action::run, 1000, false, false, false, 0, ""},
      {{"--flash-guard", "maybe"}, window::Action::bad, 1000, false, false, true, 0, "not 'maybe'"},
      {{"--help"}, window::Action::help, 1000, false, false, true, 0, ""},
      {{"-h", "--bogus"}, window::Action::help, 1000, false, false, true, 0, ""},
      {{"--version"}, window::Action::version, 1000, false, false, true, 0, ""},
      {{"--speed", "0"}, window::Action::bad, 1000, false, false, true, 0, "--speed takes a number"},
      {{"--speed", "fast"}, window::Action::bad, 1000, false, false, true, 0, "not 'fast'"},
      {{"--speed"}, window::Action::bad, 1000, false, false, true, 0, "--speed needs a value"},
      {{"--display", "0"}, window::Action::bad, 1000, false, false, true, 0, "--display takes 1 to 8"},
      {{"--display", "menu"}, window::Action::bad, 1000, false, false, true, 0, "--display takes"},
      {{"--display", "9"}, window::Action::bad, 1000, false, false, true, 0, "not '9'"},
      {{"--flash-guard=maybe"}, window::Action::bad, 1000, false, false, true, 0, "--flash-guard takes on or off"},
      {{"--window=1"}, window::Action::bad, 1000, false, false, true, 0, "--window takes no value"},
      {{"--bogus"}, window::Action::bad, 1000, false, false, true, 0, "unknown option --bogus"},
      {{"weave"}, window::Action::bad, 1000, false, false, true, 0, "unexpected argument weave"},
      // the speed in steps of the keys from normal
      {{"--speed-steps", "2"}, window::Action::run, 4000, false, false, true, 0, ""},
      {{"--speed-steps=-3"}, window::Action::run, 125, false, false, true, 0, ""},
      {{"--speed-steps", "+20"}, window::Action::run, 1000000000, false, false, true, 0, ""},
      {{"--speed-steps", "-10"}, window::Action::run, 1, false, false, true, 0, ""},
      {{"--speed", "max", "--speed-steps", "0"}, window::Action::run, 1000, false, false, true, 0, ""},
      {{"--speed-steps", "21"}, window::Action::bad, 1000, false, false, true, 0, "--speed-steps takes a number of speed steps from -10 to 20, not '21'"},
      {{"--speed-steps", "-11"}, window::Action::bad, 1000, false, false, true, 0, "not '-11'"},
      {{"--speed-steps", "1.5"}, window::Action::bad, 1000, false, false, true, 0, "not '1.5'"},
      {{"--speed-steps", "--"}, window::Action::bad, 1000, false, false, true, 0, "not '--'"},
      // an empty value is the default: an option undoes what the file says
      {{"--speed", "250", "--speed="}, window::Action::run, 1000, false, false, true, 0, ""},
      {{"--speed", "250", "--speed", ""}, window::Action::run, 1000, false, false, true, 0, ""},
      {{"--display", "weave", "--display="}, window::Action::run, 1000, false, false, true, 0, ""},
      {{"--flash-guard=off", "--flash-guard="}, window::Action::run, 1000, false, false, true, 0, ""},
      // what else it asks for: the settings listed, the remembered forgotten
      {{"--settings", "--speed", "20"}, window::Action::settings, 20, false, false, true, 0, ""},
      {{"--forget"}, window::Action::forget, 1000, false, false, true, 0, ""},
      {{"--settings", "--help"}, window::Action::help, 1000, false, false, true, 0, ""},
      {{"--settings=yes"}, window::Action::bad, 1000, false, false, true, 0, "--settings takes no value"},
      {{"--settings", "--bogus"}, window::Action::bad, 1000, false, false, true, 0, "unknown option --bogus"},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.args, c.action, c.says);
    if (c.action == window::Action::bad) continue;
    const window::Settings& s = p.s;
    const std::string& line = p.line;
    EXPECT_EQ(s.speed, c.speed) << line;
    EXPECT_EQ(s.windowed, c.windowed) << line;
    EXPECT_EQ(s.stats, c.stats) << line;
    EXPECT_EQ(s.guard, c.guard) << line;
    EXPECT_EQ(s.display, c.display) << line;
  }
}

// The environment: an empty variable is its default; a malformed one is
// named in the message.
TEST(Settings, Environment) {
  const char* names[] = {"LUMIVEX_SPEED", "LUMIVEX_WINDOW", "LUMIVEX_STATS", "LUMIVEX_FLASH_GUARD", "LUMIVEX_DISPLAY"};
  struct Case {
    const char* values[5];
    bool ok;
    std::int64_t speed;
    bool windowed, stats, guard;
    int display;
  } cases[] = {
      {{nullptr, nullptr, nullptr, nullptr, nullptr}, true, 1000, false, false, true, 0},
      {{"", "", "", "", ""}, true, 1000, false, false, true, 0},
      {{"max", "1", "yes", "0", "weave"}, true, 0, true, true, false, 3},
      {{"20", "0", "off", "on", "8"}, true, 20, false, false, true, 8},
      {{"20", "ON", "True", "1", "random walk 1"}, true, 20, true, true, true, 5},
      {{"fast", nullptr, nullptr, nullptr, nullptr}, false, 0, false, false, false, 0},
      {{nullptr, "2", nullptr, nullptr, nullptr}, false, 0, false, false, false, 0},
      {{nullptr, nullptr, nullptr, "maybe", nullptr}, false, 0, false, false, false, 0},
      {{nullptr, nullptr, nullptr, nullptr, "0"}, false, 0, false, false, false, 0},
  };
  for (const auto& c : cases) {
    int bad = -1;
    for (int i = 0; i < 5; ++i) {
      if (c.values[i]) setenv(names[i], c.values[i], 1);
      else unsetenv(names[i]);
      if (!c.ok && c.values[i]) bad = i;
    }
    window::Settings s;
    std::string err;
    const bool ok = window::fromenv(s, err);
    EXPECT_EQ(ok, c.ok) << err;
    if (!c.ok) {
      EXPECT_EQ(err.rfind(names[bad], 0), 0u) << err;
    } else {
      EXPECT_EQ(s.speed, c.speed);
      EXPECT_EQ(s.windowed, c.windowed);
      EXPECT_EQ(s.stats, c.stats);
      EXPECT_EQ(s.guard, c.guard);
      EXPECT_EQ(s.display, c.display);
    }
  }
  for (auto n : names) unsetenv(n);
}

// Each source over the one before: the defaults, the remembered choices,
// lumivex.conf, the variables, the command line; each setting's value and
// where it came from, as --settings says it.
TEST(Settings, EachSourceWinsOverTheOneBefore) {
  struct Case {
    const char* remembered;  // the remembered file's text
    const char* file;        // lumivex.conf's
    const char* env;         // LUMIVEX_SPEED's, or nullptr
    std::vector<const char*> args;
    window::Key key;
    const char* value;   // valueof
    const char* origin;  // Origin::text
  } cases[] = {
      {"", "", nullptr, {}, window::Key::speed, "1000", "default"},
      {"speed = 4000\n", "", nullptr, {}, window::Key::speed, "4000", "remembered:R"},
      {"speed = 4000\n", "# mine\nspeed = 2000\n", nullptr, {}, window::Key::speed, "2000", "file:F:2"},
      {"speed = 4000\n", "speed = 2000\n", "500", {}, window::Key::speed, "500", "variable:LUMIVEX_SPEED"},
      {"speed = 4000\n", "speed = 2000\n", "500", {"--speed", "max"}, window::Key::speed, "max", "option:--speed"},
      {"", "speed = 2000\n", "500", {"--speed-steps=1"}, window::Key::speed, "2000", "option:--speed-steps"},
      {"", "speed-steps = -1\n", nullptr, {}, window::Key::speed, "500", "file:F:1"},
      {"", "speed = 2000\n", "", {}, window::Key::speed, "2000", "file:F:1"},  // an empty variable is none
      {"", "speed = 2000\nspeed =\n", nullptr, {}, window::Key::speed, "1000", "file:F:2"},  // the default again
      {"window = on\n", "", nullptr, {}, window::Key::window, "on", "remembered:R"},
      {"window = on\n", "window = no\n", nullptr, {}, window::Key::window, "off", "file:F:1"},
      {"window = on\n", "window = no\n", nullptr, {"--window"}, window::Key::window, "on", "option:--window"},
      {"", "window = yes\n", nullptr, {"--fullscreen"}, window::Key::window, "off", "option:--fullscreen"},
      {"window-size = 800x600\n", "", nullptr, {}, window::Key::size, "800x600", "remembered:R"},
      {"", "display = Random Walk 2\n", nullptr, {}, window::Key::display, "random-walk-2", "file:F:1"},
      {"", "display = weave\n", nullptr, {"--display="}, window::Key::display, "", "option:--display"},
      {"", "flash-guard = off\n", nullptr, {}, window::Key::guard, "off", "file:F:1"},
      {"", "cycle = 0.5\n", nullptr, {}, window::Key::cycle, "0.5", "file:F:1"},
      {"", "cycle = 1\ncycle = 2.25\n", nullptr, {"--cycle", "7"}, window::Key::cycle, "7", "option:--cycle"},
      {"", "pictures = ~/shots\n", nullptr, {}, window::Key::pictures, "~/shots", "file:F:1"},
      {"", "pictures = ~/shots\n", nullptr, {"--pictures=/srv"}, window::Key::pictures, "/srv", "option:--pictures"},
      {"", "stats = true\n", nullptr, {}, window::Key::stats, "on", "file:F:1"},
      {"", "stats = true\n", nullptr, {"--stats"}, window::Key::stats, "on", "option:--stats"},
  };
  for (const auto& c : cases) {
    window::Settings s;
    std::vector<std::string> faults;
    window::fromfile("R", c.remembered, window::Kept::remembered, s, faults);
    window::fromfile("F", c.file, window::Kept::config, s, faults);
    if (c.env) setenv("LUMIVEX_SPEED", c.env, 1);
    else unsetenv("LUMIVEX_SPEED");
    std::string err;
    ASSERT_TRUE(window::fromenv(s, err)) << err;
    std::vector<const char*> argv{"lumivex"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ASSERT_NE(window::fromargs(static_cast<int>(argv.size()), argv.data(), s, err), window::Action::bad) << err;
    EXPECT_TRUE(faults.empty()) << c.file << ": " << faults.front();
    EXPECT_EQ(window::valueof(s, c.key), c.value) << c.remembered << " | " << c.file;
    EXPECT_EQ(s.origin(c.key).text(), c.origin) << c.remembered << " | " << c.file;
  }
  unsetenv("LUMIVEX_SPEED");
}

// Each file takes its own names: lumivex.conf the options' (not the modes',
// nor the window's size, which is remembered), the remembered file the
// speed, window and size alone; a bad line is one fault naming the file and
// the line, and the lines around it are taken.
TEST(Settings, ABadLineIsSaidAndTheRestTaken) {
  struct Case {
    window::Kept kept;
    const char* line;
    const char* says;  // "" for a line taken
  } cases[] = {
      {window::Kept::config, "speed = fast", "F:2: speed takes a number of passes a second from 1 to 1000000000, or max, not 'fast'"},
      {window::Kept::config, "speed = 0", "not '0'"},
      {window::Kept::config, "display = 9", "F:2: display takes 1 to 8"},
      {window::Kept::config, "cycle = 0", "F:2: cycle takes a number of minutes above 0"},
      {window::Kept::config, "window = maybe", "F:2: window takes on or off"},
      {window::Kept::config, "sped = 4", "F:2: no setting 'sped' here (the settings: speed, speed-steps, window, display, flash-guard, cycle, pictures, stats)"},
      {window::Kept::config, "saver = on", "no setting 'saver' here"},
      {window::Kept::config, "window-id = 7", "no setting 'window-id' here"},
      {window::Kept::config, "window-size = 800x600", "no setting 'window-size' here"},
      {window::Kept::config, "transcript = on", "no setting 'transcript' here"},
      {window::Kept::config, "help = yes", "no setting 'help' here"},
      {window::Kept::config, "speed 2000", "F:2: not a setting: a line is NAME = VALUE, or a comment after #"},
      {window::Kept::config, "pictures = /srv/pics", ""},
      {window::Kept::remembered, "speed = 2000", ""},
      {window::Kept::remembered, "window-size = 800x600", ""},
      {window::Kept::remembered, "window-size = 800", "F:2: window-size takes a window's size, WIDTHxHEIGHT, each 1 to 16384, not '800'"},
      {window::Kept::remembered, "window-size = 0x600", "not '0x600'"},
      {window::Kept::remembered, "window-size = 16385x600", "not '16385x600'"},
      {window::Kept::remembered, "display = weave", "F:2: no setting 'display' here (the settings: speed, window, window-size)"},
      {window::Kept::remembered, "flash-guard = off", "no setting 'flash-guard' here"},
  };
  for (const auto& c : cases) {
    window::Settings s;
    std::vector<std::string> faults;
    window::fromfile("F", std::string("window = on\n") + c.line + "\nspeed = 500\n", c.kept, s, faults);
    EXPECT_TRUE(s.windowed && s.speed == 500) << c.line << ": the lines around it taken";
    if (!*c.says) {
      EXPECT_TRUE(faults.empty()) << c.line << ": " << faults.front();
      continue;
    }
    ASSERT_EQ(faults.size(), 1u) << c.line;
    EXPECT_EQ(faults[0].rfind("F:2: ", 0), 0u) << faults[0];
    EXPECT_NE(faults[0].find(c.says), std::string::npos) << faults[0];
    EXPECT_EQ(faults[0].find('\n'), std::string::npos) << faults[0];
  }
}

TEST(Settings, NoWindowSaysWhatToDo) {
  struct Case {
    const char *display, *wayland, *asked;
    const char* says;
  } cases[] = {
      {nullptr, nullptr, nullptr, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
      {"", "", nullptr, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
      {":7", nullptr, nullptr, "DISPLAY=:7 names no display that could be opened (SDL says)"},
      {nullptr, "wayland-0", nullptr, "WAYLAND_DISPLAY=wayland-0 names no display"},
      {":7", "wayland-0", nullptr, "WAYLAND_DISPLAY=wayland-0 and DISPLAY=:7 name no display"},
      {":7", nullptr, "x11", "SDL_VIDEODRIVER=x11 could not be started (SDL says)"},
  };
  for (const auto& c : cases) {
    const std::string m = window::nowindow(c.display, c.wayland, c.asked, "SDL says");
    EXPECT_NE(m.find(c.says), std::string::npos) << m;
    EXPECT_NE(m.find("lumivex-replay"), std::string::npos) << m;
  }
}

// The screen saver's options: where a hack draws, the saver mode, the
// cycle's minutes, a random display; bad values in one line.
TEST(Settings, ScreenSaverOptions) {
  struct Case {
    std::vector<const char*> args;
    window::Action action;
    bool root;
    unsigned long windowid;
    bool saver;
    std::int64_t cycle;  // ms
    int display;
    const char* says;  // for bad ones
  } cases[] = {
      {{"--root"}, window::Action::run, true, 0, false, 0, 0, ""},
      {{"--window-id", "0x1a00007"}, window::Action::run, false, 0x1a00007, false, 0, 0, ""},
      {{"--window-id=4194311"}, window::Action::run, false, 4194311, false, 0, 0, ""},
      {{"--window-id", "0X2A"}, window::Action::run, false, 42, false, 0, 0, ""},
      {{"--window-id", "7", "--root"}, window::Action::run, true, 0, false, 0, 0, ""},
      {{"--root", "--window-id", "7"}, window::Action::run, false, 7, false, 0, 0, ""},
      {{"--saver", "--display", "random"}, window::Action::run, false, 0, true, 0, window::randomly, ""},
      {{"--display=RANDOM"}, window::Action::run, false, 0, false, 0, window::randomly, ""},
      {{"--cycle", "5"}, window::Action::run, false, 0, false, 300000, 0, ""},
      {{"--cycle=0.5"}, window::Action::run, false, 0, false, 30000, 0, ""},
      {{"--cycle", "0.001"}, window::Action::run, false, 0, false, 60, 0, ""},
      {{"--cycle", "10080"}, window::Action::run, false, 0, false, 604800000, 0, ""},
      {{"--cycle", "2.", "--root"}, window::Action::run, true, 0, false, 120000, 0, ""},
      {{"--cycle", ".25"}, window::Action::run, false, 0, false, 15000, 0, ""},
      {{"--cycle", "0"}, window::Action::bad, false, 0, false, 0, 0, "--cycle takes a number of minutes above 0"},
      {{"--cycle", "-1"}, window::Action::bad, false, 0, false, 0, 0, "not '-1'"},
      {{"--cycle", "0.000"}, window::Action::bad, false, 0, false, 0, 0, "not '0.000'"},
      {{"--cycle", "0.0001"}, window::Action::bad, false, 0, false, 0, 0, "not '0.0001'"},
      {{"--cycle", "10081"}, window::Action::bad, false, 0, false, 0, 0, "not '10081'"},
      {{"--cycle", "1e3"}, window::Action::bad, false, 0, false, 0, 0, "not '1e3'"},
      {{"--cycle", "."}, window::Action::bad, false, 0, false, 0, 0, "not '.'"},
      {{"--cycle", "1.2.3"}, window::Action::bad, false, 0, false, 0, 0, "not '1.2.3'"},
      {{"--cycle"}, window::Action::bad, false, 0, false, 0, 0, "--cycle needs a value"},
      {{"--window-id", "0"}, window::Action::bad, false, 0, false, 0, 0, "--window-id takes an X window's id"},
      {{"--window-id", "0x"}, window::Action::bad, false, 0, false, 0, 0, "not '0x'"},
      {{"--window-id", "12ab"}, window::Action::bad, false, 0, false, 0, 0, "not '12ab'"},
      {{"--window-id", "0x100000000"}, window::Action::bad, false, 0, false, 0, 0, "not '0x100000000'"},
      {{"--window-id", "-5"}, window::Action::bad, false, 0, false, 0, 0, "not '-5'"},
      {{"--root=1"}, window::Action::bad, false, 0, false, 0, 0, "--root takes no value"},
      {{"--saver=yes"}, window::Action::bad, false, 0, false, 0, 0, "--saver takes no value"},
      {{"--saver", "--root"}, window::Action::bad, false, 0, false, 0, 0, "cannot be used with --root"},
      {{"--window-id", "9", "--saver"}, window::Action::bad, false, 0, false, 0, 0, "cannot be used with --window-id"},
      {{"--display", "randomly"}, window::Action::bad, false, 0, false, 0, 0, "or random, not 'randomly'"},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.args, c.action, c.says);
    if (c.action == window::Action::bad) continue;
    const window::Settings& s = p.s;
    const std::string& line = p.line;
    EXPECT_EQ(s.root, c.root) << line;
    EXPECT_EQ(s.windowid, c.windowid) << line;
    EXPECT_EQ(s.hack(), c.root || c.windowid != 0) << line;
    EXPECT_EQ(s.saver, c.saver) << line;
    EXPECT_EQ(s.cycle, c.cycle) << line;
    EXPECT_EQ(s.display, c.display) << line;
  }
}

// A random display: each of the eight about as often as another over
// successive readings of a clock, whether it counts in nanoseconds or in
// coarser steps (within a fifth of an even share of 8000 readings).
TEST(Settings, RandomDisplayFromTheClock) {
  for (std::uint64_t step : {1ull, 1000ull, 1000000ull, 16666667ull, 1000000000ull}) {
    int seen[9] = {};
    for (std::uint64_t k = 0; k < 8000; ++k) {
      const int d = window::randomdisplay(1766361600ull * 1000000000ull + k * step);
      ASSERT_GE(d, 1);
      ASSERT_LE(d, 8);
      ++seen[d];
    }
    for (int d = 1; d <= 8; ++d) {
      EXPECT_GT(seen[d], 800) << "step " << step << ", display " << d;
      EXPECT_LT(seen[d], 1200) << "step " << step << ", display " << d;
    }
  }
}

// Minutes to milliseconds, exactly, for every number of decimals.
TEST(Settings, MinutesOfTheCycle) {
  struct Case {
    const char* text;
    std::int64_t ms;
  } cases[] = {{"1", 60000},    {"1.0", 60000},  {"1.5", 90000},  {"1.25", 75000}, {"1.125", 67500},
               {"0.05", 3000},  {"007", 420000}, {"0.010", 600},  {"", -1},        {nullptr, -1},
               {" 1", -1},      {"1 ", -1},      {"+1", -1},      {"1,5", -1},     {"99999999999999999999", -1}};
  for (const auto& c : cases) EXPECT_EQ(window::parseminutes(c.text), c.ms) << (c.text ? c.text : "null");
}

// What ends the saver: a key, a click, the wheel, the mouse moved more than
// a few pixels from where it was, on any part of the screen; not a move of
// a pixel or of a few, nor a key let go or a window's event.

}  // namespace

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The hidden new files left in a folder (by a run killed while writing).
std::vector<std::string> unfinished(const std::string& folder) {
  std::vector<std::string> left;
  for (auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string().rfind(".lumivex-", 0) == 0) left.push_back(e.path().string());
  return left;
}

// The remembered choices are written whole, by the rules of a new file: a
// run killed while it writes them (here by the file size limit's signal,
// forty bytes into the new file) or whose write fails (the limit's signal
// ignored) leaves the file as it was; a write that ends puts the changes
// over what was there, and reading it back gives them with the file as
// their origin.
TEST(Remembered, AWriteKilledMidwayLeavesTheOldFile) {
  const ScratchDir d("remembered");
  const std::string folder = d.path + "state/lumivex", file = folder + "/remembered";
  window::remember::Changes faster;
  faster.speed = true;
  faster.speednow = 4000;
  std::string why;
  ASSERT_TRUE(window::remember::save(file, faster, why)) << why;  // its folders made
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
  const std::string old = slurp(file);
  ASSERT_NE(old.find("\nspeed = 4000\n"), std::string::npos) << old;
  window::remember::Changes windowed;
  windowed.window = windowed.windowed = true;
  windowed.size = true;
  windowed.w = 800;
  windowed.h = 600;
  struct Case {
    const char* what;
    bool killed;
  } cases[] = {{"killed midway", true}, {"the write failing", false}};
  for (const auto& c : cases) {
    const pid_t p = fork();
    ASSERT_GE(p, 0);
    if (p == 0) {
      std::signal(SIGXFSZ, c.killed ? SIG_DFL : SIG_IGN);
      const rlimit lim{40, 40};
      setrlimit(RLIMIT_FSIZE, &lim);
      std::string w;
      _exit(window::remember::save(file, windowed, w) ? 0 : 3);
    }
    int st = 0;
    waitpid(p, &st, 0);
    if (c.killed) {
      EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGXFSZ) << c.what;
      // what it had written of the new file, under its hidden name
      const auto left = unfinished(folder);
      ASSERT_EQ(left.size(), 1u) << c.what;
      EXPECT_EQ(std::filesystem::file_size(left[0]), 40u) << c.what;
      std::filesystem::remove(left[0]);
    } else {
      EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 3) << c.what;
      EXPECT_TRUE(unfinished(folder).empty()) << c.what << ": its new file removed";
    }
    EXPECT_EQ(slurp(file), old) << c.what;
  }
  ASSERT_TRUE(window::remember::save(file, windowed, why)) << why;
  window::Settings s;
  std::vector<std::string> faults;
  EXPECT_TRUE(window::remember::load(file, s, faults));
  EXPECT_TRUE(faults.empty()) << faults.front();
  EXPECT_EQ(s.speed, 4000);  // kept from before
  EXPECT_TRUE(s.windowed);
  EXPECT_EQ(s.winw, 800);
  EXPECT_EQ(s.winh, 600);
  for (window::Key k : {window::Key::speed, window::Key::window, window::Key::size})
    EXPECT_EQ(s.origin(k).text(), "remembered:" + file);
  EXPECT_EQ(s.origin(window::Key::display).kind, window::Origin::fallback);
  // forgotten: gone, and the next start is a first start again
  std::string said;
  EXPECT_TRUE(window::remember::forget(file, said));
  EXPECT_EQ(said, "forgot the remembered speed, window and size (removed " + file + ")");
  EXPECT_FALSE(window::remember::load(file, s, faults));
  EXPECT_TRUE(window::remember::forget(file, said));
  EXPECT_EQ(said, "nothing remembered to forget (no " + file + ")");
}

// Only what a run changed is written, over what was remembered: a setting
// given for one run and left as it was is not kept.
TEST(Remembered, OnlyWhatTheRunChanged) {
  window::Settings was;
  std::vector<std::string> faults;
  window::fromfile("R", "speed = 2000\nwindow-size = 800x600\n", window::Kept::remembered, was, faults);
  struct Case {
    window::remember::Changes c;
    const char* lines;  // after the comment
  } cases[] = {
      {{}, "speed = 2000\nwindow-size = 800x600\n"},
      {{true, 0, false, false, false, 0, 0}, "speed = max\nwindow-size = 800x600\n"},
      {{false, 0, true, false, false, 0, 0}, "speed = 2000\nwindow = off\nwindow-size = 800x600\n"},
      {{false, 0, false, false, true, 1024, 700}, "speed = 2000\nwindow-size = 1024x700\n"},
  };
  for (const auto& c : cases) {
    const std::string t = window::remember::text(was, c.c);
    const auto body = t.find("\nspeed");
    ASSERT_NE(body, std::string::npos) << t;
    EXPECT_EQ(t.substr(body + 1), c.lines);
    // and it reads back without a fault
    window::Settings again;
    window::fromfile("R", t, window::Kept::remembered, again, faults);
    EXPECT_TRUE(faults.empty()) << faults.front();
  }
  EXPECT_EQ(window::remember::text(window::Settings{}, {}).find("\n" "speed"), std::string::npos) << "nothing to remember";
}

// The pictures' folder: the one named (a leading ~ the home folder; a
// relative name from the home folder when lumivex.conf gives it, from the
// working directory when an option or a variable does), else lumivex in the
// pictures folder.
TEST(Pictures, TheFolderNamedElseLumivexInThePicturesFolder) {
  const char* keep[] = {"HOME", "XDG_PICTURES_DIR", "XDG_CONFIG_HOME"};
  std::vector<std::pair<std::string, bool>> was;
  for (const char* n : keep) {
    const char* v = std::getenv(n);
    was.push_back({v ? v : "", v != nullptr});
  }
  setenv("HOME", "/nonexistent/home/me", 1);
  unsetenv("XDG_CONFIG_HOME");
  const std::string here = std::filesystem::current_path().string();
  struct Case {
    const char* pictures;
    window::Origin::Kind from;
    const char* variable;  // XDG_PICTURES_DIR, or nullptr
    std::string want;
  } cases[] = {
      {"", window::Origin::fallback, nullptr, "/nonexistent/home/me/lumivex"},  // no ~/Pictures: the home folder
      {"", window::Origin::fallback, "/srv/pics", "/srv/pics/lumivex"},
      {"/srv/shots/", window::Origin::option, "/srv/pics", "/srv/shots"},
      {"~/shots", window::Origin::file, nullptr, "/nonexistent/home/me/shots"},
      {"~", window::Origin::option, nullptr, "/nonexistent/home/me"},
      {"shots", window::Origin::file, nullptr, "/nonexistent/home/me/shots"},
      {"shots", window::Origin::option, nullptr, here + "/shots"},
      {"shots", window::Origin::variable, nullptr, here + "/shots"},
      {"a/../b/./c", window::Origin::option, nullptr, here + "/b/c"},
      {"~user/x", window::Origin::option, nullptr, here + "/~user/x"},
  };
  for (const auto& c : cases) {
    if (c.variable) setenv("XDG_PICTURES_DIR", c.variable, 1);
    else unsetenv("XDG_PICTURES_DIR");
    window::Settings s;
    s.pictures = c.pictures;
    s.origin(window::Key::pictures).kind = c.from;
    EXPECT_EQ(window::picturesfolder(s), c.want) << c.pictures;
  }
  for (std::size_t i = 0; i < was.size(); ++i) {
    if (was[i].second) setenv(keep[i], was[i].first.c_str(), 1);
    else unsetenv(keep[i]);
  }
}

}  // namespace
