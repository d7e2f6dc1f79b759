// lumivex-term's settings: from the environment, then the command line,
// which wins over it.
#pragma once
#include <cstdint>
#include <string>

#include "hosts/shared/input/pictures.h"
#include "hosts/shared/pace/pacing.h"
#include "hosts/terminal/colors.h"

namespace term {

struct Settings {
  std::int64_t speed = pace::normal;  // key tests a second at the start; 0 for as fast as possible
  int display = 0;            // 1 to 8: start in it, as if typed; randomly (-1): one of them
  bool guard = true;          // the flash guard on what is shown
  bool saver = false;         // a display at once, ended with status 0 by the first key
  bool stats = false;         // what was written, on standard error at the end
  bool colorsset = false;     // --colors given; else from COLORTERM and TERM
  Depth colors = Depth::c16;
  int fps = 30;               // frames a second at most
  std::string transcript;     // at the end, the run up to the last frame sent, as a replay script there
};

constexpr int randomly = pictures::randomly;

// LUMIVEX_SPEED, LUMIVEX_DISPLAY, LUMIVEX_FLASH_GUARD as the window takes
// them. False, with one line naming the variable and what it takes, for a
// malformed one.
bool fromenv(Settings& s, std::string& err);

enum class Action { run, help, version, bad };

// --speed N|max, --display N|NAME|random, --flash-guard on|off,
// --colors 16|256|24bit, --fps N, --saver, --stats, --transcript FILE
// (values also as --opt=value), -h/--help, --version; --terminal, which
// lumivex hands on, is taken and means nothing more here. bad, with one
// line, for anything else.
Action fromargs(int argc, const char* const* argv, Settings& s, std::string& err);

extern const char* const usage;

}  // namespace term
