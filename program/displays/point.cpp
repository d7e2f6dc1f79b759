// Texture and Twinkle: one pixel at a random point each pass.
#include "program/shared/drift.h"
#include "program/displays/displays.h"
#include "machine/gfx.h"
#include "machine/rt.h"

void texture(state& ds) {
  state s = ds;  // the passes' own copy: see rt::passes
  while (std::int64_t n = rt::passes(s, ds))  // until a key: see rt::passes
    for (; n > 0; --n) {
      s.ix = static_cast<std::int16_t>(rt::rand() % 320);
      s.iy = static_cast<std::int16_t>(rt::rand() % 200);
      s.ic = static_cast<std::int16_t>(rt::rand() % 255 + 1);
      s.c = cdink(s.c);
      gfx::_remappalette(s.ic, s.c);
      gfx::_setcolor(s.ic);
      gfx::_setpixel(s.ix, s.iy);
    }
}

void twinkle(state& ds) {
  state s = ds;  // the passes' own copy: see rt::passes
  s.ic = 1;
  while (std::int64_t n = rt::passes(s, ds))  // until a key: see rt::passes
    for (; n > 0; --n) {
      s.ix = static_cast<std::int16_t>(rt::rand() % 320);
      s.iy = static_cast<std::int16_t>(rt::rand() % 200);
      if (++s.ic > 255) s.ic = 1;
      s.r = static_cast<std::int16_t>(rt::rand() % 64);
      s.g = static_cast<std::int16_t>(rt::rand() % 64);
      s.b = static_cast<std::int16_t>(rt::rand() % 64);
      s.c = pack(s.b, s.g, s.r);
      gfx::_remappalette(s.ic, s.c);
      gfx::_setcolor(s.ic);
      gfx::_setpixel(s.ix, s.iy);
    }
}
