// The state of the whole run. It lives in main and is handed to the displays by
// reference; only c (and the random generator) carries from one cycle to the
// next, since every display sets its own variables before it reads them.
#pragma once
#include <cstdint>

struct state {
  std::int32_t c;     // the current colour, packed 0x00BBGGRR
  std::int32_t cz;    // black, for the background before the display mode
  std::int32_t tnow;  // the time at start-up, seconds since 1970
  std::int16_t r, g, b;   // channels of the starting colour; Twinkle's colour
  std::int16_t ichoice;   // the menu choice; -100 before the first line
  char ich[7];            // the line read at the menu: up to 6 characters and a zero
  std::int16_t ic;        // colour index of the display's next figure
  std::int16_t ix, iy;    // position (line displays: column and row; walks: walker)
  std::int16_t incx, incy;  // Windows' sweep directions
  std::int16_t ixn, iyn;    // Weave's and Scribble's new point
  std::int16_t ilo;         // walks: range of the pass's draw
  std::int16_t is, iso;     // walks: the pass's draw; Random Walk 1's last direction
  std::int16_t isx, isy, isxo;  // Random Walk 2's step, and the old x step in a turn
};
