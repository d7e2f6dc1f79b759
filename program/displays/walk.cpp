// Random Walk 1 and 2: a walker one pixel a pass, wrapping at every edge.
#include "program/shared/drift.h"
#include "program/displays/displays.h"
#include "machine/gfx.h"
#include "machine/rt.h"

void rwalk1(state& ds) {
  state s = ds;  // the passes' own copy: see rt::passes
  s.ilo = static_cast<std::int16_t>(rt::rand() % 50 + 4);
  s.ix = static_cast<std::int16_t>(rt::rand() % 320);
  s.iy = static_cast<std::int16_t>(rt::rand() % 200);
  s.iso = 0;
  s.ic = 1;
  while (std::int64_t n = rt::passes(s, ds))  // until a key: see rt::passes
    for (; n > 0; --n) {
      s.is = static_cast<std::int16_t>(rt::rand() % s.ilo);
      if (s.is > 3) s.is = s.iso;  // a draw past the four codes keeps the direction
      switch (s.is) {
        case 0: if (++s.ix > 319) s.ix = 0; break;    // right
        case 1: if (--s.ix < 0) s.ix = 319; break;    // left
        case 2: if (++s.iy > 199) s.iy = 0; break;    // down
        case 3: if (--s.iy < 0) s.iy = 199; break;    // up
      }
      s.iso = s.is;
      pstep(s);
      gfx::_setpixel(s.ix, s.iy);
    }
}

void rwalk2(state& ds) {
  state s = ds;  // the passes' own copy: see rt::passes
  s.ilo = static_cast<std::int16_t>(rt::rand() % 150 + 3);
  s.ix = static_cast<std::int16_t>(rt::rand() % 320);
  s.iy = static_cast<std::int16_t>(rt::rand() % 200);
  s.isx = 1;
  s.isy = 0;
  s.ic = 1;
  while (std::int64_t n = rt::passes(s, ds))  // until a key: see rt::passes
    for (; n > 0; --n) {
      s.is = static_cast<std::int16_t>(rt::rand() % s.ilo);
      if (s.is == 0) {  // a quarter turn counter-clockwise on the screen
        s.isxo = s.isx;
        s.isx = s.isy;
        s.isy = static_cast<std::int16_t>(-s.isxo);
      } else if (s.is == 1) {  // a quarter turn clockwise
        s.isxo = s.isx;
        s.isx = static_cast<std::int16_t>(-s.isy);
        s.isy = s.isxo;
      }
      s.ix = static_cast<std::int16_t>(s.ix + s.isx);
      if (s.ix > 319) s.ix = 0;
      if (s.ix < 0) s.ix = 319;
      s.iy = static_cast<std::int16_t>(s.iy + s.isy);
      if (s.iy > 199) s.iy = 0;
      if (s.iy < 0) s.iy = 199;
      pstep(s);
      gfx::_setpixel(s.ix, s.iy);
    }
}
