// The eight displays. Each runs its set-up and then its passes on the driver's
// state until a pass finds a key waiting; the key is left unread.
#pragma once
#include "program/shared/state.h"

void shades(state& s);    // 1: lines sweeping right and down, wrapping
void windows(state& s);   // 2: lines sweeping back and forth
void weave(state& s);     // 3: horizontal and vertical pieces to random points
void scribble(state& s);  // 4: straight lines to random points
void rwalk1(state& s);    // 5: a walker that now and then picks a new direction
void rwalk2(state& s);    // 6: a walker that now and then turns a quarter turn
void texture(state& s);   // 7: random dots in random indices, drifting colour
void twinkle(state& s);   // 8: random dots, each index a fresh random colour in turn
