// The menu and the eight displays by number and by name, for the hosts'
// command lines: "menu" or 0, then 1 "shades" to 8 "twinkle".
#pragma once
#include <string_view>

namespace pictures {

// 0 for the menu, 1 to 8 for a display, from its number or its name; case,
// '-', '_' and blanks are ignored ("Random Walk 1", "random-walk-1" and
// "randomwalk1" are all display 5). -1 for anything else.
int find(std::string_view s);

// The name of picture 0 to 8 as the command lines print it ("random-walk-1");
// "?" for any other number.
const char* name(int picture);

// A display to start in, as every host's settings take it: 1 to 8 by number
// or name (find), or "random" in any case, which is randomly: one of the
// eight, chosen as the run starts. False, display as it was, for anything
// else (the menu too).
constexpr int randomly = -1;
bool choose(std::string_view v, int& display);
// What that takes, as the hosts' messages say it.
inline constexpr const char* choices =
    "1 to 8, a display's name (shades, windows, weave, scribble, random-walk-1, random-walk-2, texture, twinkle) "
    "or random";

}  // namespace pictures
