// What a click or a tap types, pure and shared by the hosts that show the
// picture. The program reads only the keyboard, so a pointer is mapped onto
// the keys a person would type for the same thing:
//
//   - on one of the menu's nine choice lines, "(0) Exit program" to
//     "(8) Twinkle" (anywhere across the row): Esc, the line's number and
//     Enter. Esc takes back whatever has been typed of the line so far, so a
//     tap during the line entry chooses the line tapped, not a number run
//     together with what was typed; in the menu's drift it is the key that
//     stops the drift, and the line then starts empty, as typed by hand.
//     The line "(0) Exit program" ends the program, as its 0 and Enter do.
//   - anywhere else on the menu's screen (its title lines, the prompt, the
//     empty rows below, the bars beside the picture): nothing. So no tap
//     types an empty line, which would end the program.
//   - in a display, on the picture or beside it: one key (a blank), which
//     stops the display and brings the menu back, as any key does.
//   - any other screen (none is shown before the program's first mode): nothing.
#pragma once
#include <cstdint>

#include "hosts/shared/screen/fit.h"

namespace pointer {

struct Keys {
  int n = 0;
  std::uint16_t k[3] = {};
};

// The menu's choice under row `row` of the menu's text (rows of 8 pixels
// from the top), 0 to 8; -1 for a row that is no choice.
int choiceat(int row);

// The keys for a click or tap at (x, y), in the same pixels as r, the
// rectangle the picture of a screen in `mode`, w x h pixels, is shown in.
Keys tap(int mode, int w, int h, const picture::Rect& r, int x, int y);

// The keys that choose the menu's line `choice` (0 to 8), as a tap on it
// types them: Esc, its number, Enter. Nothing for any other number.
Keys choose(int choice);

}  // namespace pointer
