// Shades and Windows: a full-height and a full-width line each pass.
#include "program/shared/drift.h"
#include "program/displays/displays.h"
#include "machine/gfx.h"
#include "machine/rt.h"

void shades(state& ds) {
  state s = ds;  // the passes' own copy: see rt::passes
  s.ix = 0;
  s.iy = 0;
  s.ic = 1;
  gfx::_remappalette(s.ic, s.c);
  gfx::_setcolor(s.ic);
  while (std::int64_t n = rt::passes(s, ds))  // until a key: see rt::passes
    for (; n > 0; --n) {
      gfx::_moveto(s.ix, 0);
      gfx::_lineto(s.ix, 199);
      if (++s.ix > 319) s.ix = 0;
      gfx::_moveto(0, s.iy);
      gfx::_lineto(319, s.iy);
      if (++s.iy > 199) s.iy = 0;
      pstep(s);
    }
}

void windows(state& ds) {
  state s = ds;  // the passes' own copy: see rt::passes
  s.ix = 0;
  s.iy = 0;
  s.incx = 1;
  s.incy = 1;
  s.ic = 1;
  gfx::_remappalette(s.ic, s.c);
  gfx::_setcolor(s.ic);
  while (std::int64_t n = rt::passes(s, ds))  // until a key: see rt::passes
    for (; n > 0; --n) {
      gfx::_moveto(s.ix, 0);
      gfx::_lineto(s.ix, 199);
      s.ix = static_cast<std::int16_t>(s.ix + s.incx);
      // Both tests are for equality after the move: the sweep turns on the edge
      // columns themselves.
      if (s.ix == 319) s.incx = -1;
      if (s.ix == 0) s.incx = 1;
      gfx::_moveto(0, s.iy);
      gfx::_lineto(319, s.iy);
      s.iy = static_cast<std::int16_t>(s.iy + s.incy);
      if (s.iy == 199) s.incy = -1;
      if (s.iy == 0) s.incy = 1;
      pstep(s);
    }
}
