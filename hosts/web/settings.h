// The page's settings, pure: what its address asks for after the "?".
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "hosts/shared/pace/pacing.h"

namespace web {

struct Settings {
  std::int64_t speed = pace::normal;  // key tests a second at the start; 0 for as fast as possible
  bool guard = true;                  // the flash guard on what is shown
  int display = 0;  // 1 to 8: start in that display, its number and Enter typed once the menu is up;
                    // pictures::randomly: one of the eight, drawn when a run starts
};

// The query of the page's address, without its "?": name=value pairs joined
// by "&": speed=N|max, flash-guard=on|off (or 1/0, yes/no, true/false),
// display=N|NAME|random. Names and values are decoded as a browser encodes them
// (%HH a byte, + a blank; a bad escape or %00 is refused), then checked as
// strictly as the window's command line checks them. False, with
// one line naming the setting and what it accepts, for an unknown name or a
// bad value; s is then as it was.
bool fromquery(std::string_view query, Settings& s, std::string& err);

}  // namespace web
