// Weave and Scribble: one unbroken path to a new random point each pass.
#include "program/shared/drift.h"
#include "program/displays/displays.h"
#include "machine/gfx.h"
#include "machine/rt.h"

namespace {
void start(state& s) {
  s.ix = static_cast<std::int16_t>(rt::rand() % 320);
  s.iy = static_cast<std::int16_t>(rt::rand() % 200);
  s.ic = 1;
  gfx::_remappalette(s.ic, s.c);
  gfx::_setcolor(s.ic);
}
void newpoint(state& s) {
  s.ixn = static_cast<std::int16_t>(rt::rand() % 320);
  s.iyn = static_cast<std::int16_t>(rt::rand() % 200);
}
}  // namespace

void weave(state& ds) {
  state s = ds;  // the passes' own copy: see rt::passes
  start(s);
  while (std::int64_t n = rt::passes(s, ds))  // until a key: see rt::passes
    for (; n > 0; --n) {
      gfx::_moveto(s.ix, s.iy);
      newpoint(s);
      gfx::_lineto(s.ixn, s.iy);   // the horizontal piece
      gfx::_lineto(s.ixn, s.iyn);  // then the vertical piece from where it ended
      s.ix = s.ixn;
      s.iy = s.iyn;
      pstep(s);
    }
}

void scribble(state& ds) {
  state s = ds;  // the passes' own copy: see rt::passes
  start(s);
  while (std::int64_t n = rt::passes(s, ds))  // until a key: see rt::passes
    for (; n > 0; --n) {
      gfx::_moveto(s.ix, s.iy);
      newpoint(s);
      gfx::_lineto(s.ixn, s.iyn);
      s.ix = s.ixn;
      s.iy = s.iyn;
      pstep(s);
    }
}
