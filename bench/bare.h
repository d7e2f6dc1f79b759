// Bare loops: the same draws as each display and the menu's drift, from an
// inline copy of the generator, with the same pixels written straight into a
// 320 x 200 byte array and a 256-entry palette; no platform layer at all
// (but the adapter's row fill, a pure function, so rows are filled alike).
// Like the displays they keep their variables in the driver's state, which
// the program's design asks for, so the ratio measures the platform layer.
// They are the yardstick the real passes are measured against.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "program/shared/state.h"
#include "machine/adapter.h"

namespace bare {

// A row's fill as the adapter makes it: its own function, pure and inline,
// so the yardstick fills rows by the very same method.
inline void fill(std::uint8_t* p, std::uint8_t ci, std::size_t n) { vga::Adapter::fill(p, ci, n); }

// The line rule on a 320-wide screen for lines that lie on it, as the
// adapter draws a line wholly on the screen: a fill for a row, a column
// loop, and otherwise the shorter axis's offset as a 32.32 fixed-point sum
// (see Adapter::lineto).
inline void line(std::uint8_t* __restrict px, std::uint8_t ci, int x0, int y0, int x1, int y1) {
  if (x1 < x0 || (x1 == x0 && y1 < y0)) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  const int dx = x1 - x0, dy = std::abs(y1 - y0);
  const long sy = y1 < y0 ? -320 : 320;
  std::uint8_t* p = px + y0 * 320 + x0;
  if (dy == 0) {
    fill(p, ci, static_cast<std::size_t>(dx + 1));
    return;
  }
  if (dx == 0) {  // as Adapter::column, four a step
    if (sy < 0) p -= dy * 320;  // from the top end
    int k = 0;
    for (; k + 4 <= dy + 1; k += 4, p += 4 * 320) {
      p[0] = ci;
      p[320] = ci;
      p[640] = ci;
      p[960] = ci;
    }
    for (; k <= dy; ++k, p += 320) *p = ci;
    return;
  }
  const bool xm = dx >= dy;
  const int major = xm ? dx : dy, minor = xm ? dy : dx;
  const std::uint64_t f = ((static_cast<std::uint64_t>(minor) << 32) + static_cast<std::uint64_t>(major) - 1) /
                          static_cast<std::uint64_t>(major);
  const long along = xm ? 1 : sy, across = xm ? sy : 1;
  std::uint64_t acc = 0xC0000000u;
  for (int k = 0; k <= major; ++k) {
    p[k * along + static_cast<long>(acc >> 32) * across] = ci;
    acc += f;
  }
}

// The drift of a colour whose channels lie within 0 to 63 (all the program
// makes), as cdink takes it: channel isc / 2 one step up (isc even) or down
// within 0 to 63, in place, with no branch on the draw.
inline std::int32_t drift(std::int32_t c, int isc) {
  const int sh = (isc >> 1) * 8, ch = (c >> sh) & 0xFF;
  const int down = -(isc & 1), one = 1 << sh, step = (one ^ down) - down, room = -(ch != (63 & ~down));
  return c + (step & room);
}

struct World {
  std::uint32_t seed = 1;
  std::uint8_t px[320 * 200] = {};
  std::uint8_t pal[256][3] = {};
  state* st = nullptr;  // the driver's state the loop works on
  int color = 1;

  int rnd() {
    seed = seed * 214013u + 2531011u;
    return static_cast<int>((seed >> 16) & 0x7FFF);
  }
  void drift() { st->c = bare::drift(st->c, rnd() % 6); }
  void map(int i) {
    const std::int32_t c = st->c;
    pal[i][0] = static_cast<std::uint8_t>(c);
    pal[i][1] = static_cast<std::uint8_t>(c >> 8);
    pal[i][2] = static_cast<std::uint8_t>(c >> 16);
  }
  void step() {
    drift();
    if (++st->ic > 255) st->ic = 1;
    map(st->ic);
    color = st->ic;
  }
  void line(int x0, int y0, int x1, int y1) { bare::line(px, static_cast<std::uint8_t>(color), x0, y0, x1, y1); }
};

inline void shades(World& w, long n) {
  state& s = *w.st;
  s.ix = 0;
  s.iy = 0;
  s.ic = 1;
  w.map(1);
  w.color = 1;
  for (long p = 0; p < n; ++p) {
    w.line(s.ix, 0, s.ix, 199);
    if (++s.ix > 319) s.ix = 0;
    w.line(0, s.iy, 319, s.iy);
    if (++s.iy > 199) s.iy = 0;
    w.step();
  }
}

inline void windows(World& w, long n) {
  state& s = *w.st;
  s.ix = 0;
  s.iy = 0;
  s.incx = 1;
  s.incy = 1;
  s.ic = 1;
  w.map(1);
  w.color = 1;
  for (long p = 0; p < n; ++p) {
    w.line(s.ix, 0, s.ix, 199);
    s.ix = static_cast<std::int16_t>(s.ix + s.incx);
    if (s.ix == 319) s.incx = -1;
    if (s.ix == 0) s.incx = 1;
    w.line(0, s.iy, 319, s.iy);
    s.iy = static_cast<std::int16_t>(s.iy + s.incy);
    if (s.iy == 199) s.incy = -1;
    if (s.iy == 0) s.incy = 1;
    w.step();
  }
}

template <bool Weave>
void lines(World& w, long n) {
  state& s = *w.st;
  s.ix = static_cast<std::int16_t>(w.rnd() % 320);
  s.iy = static_cast<std::int16_t>(w.rnd() % 200);
  s.ic = 1;
  w.map(1);
  w.color = 1;
  for (long p = 0; p < n; ++p) {
    s.ixn = static_cast<std::int16_t>(w.rnd() % 320);
    s.iyn = static_cast<std::int16_t>(w.rnd() % 200);
    if (Weave) {
      w.line(s.ix, s.iy, s.ixn, s.iy);
      w.line(s.ixn, s.iy, s.ixn, s.iyn);
    } else {
      w.line(s.ix, s.iy, s.ixn, s.iyn);
    }
    s.ix = s.ixn;
    s.iy = s.iyn;
    w.step();
  }
}

inline void rwalk1(World& w, long n) {
  state& s = *w.st;
  s.ilo = static_cast<std::int16_t>(w.rnd() % 50 + 4);
  s.ix = static_cast<std::int16_t>(w.rnd() % 320);
  s.iy = static_cast<std::int16_t>(w.rnd() % 200);
  s.iso = 0;
  s.ic = 1;
  for (long p = 0; p < n; ++p) {
    s.is = static_cast<std::int16_t>(w.rnd() % s.ilo);
    if (s.is > 3) s.is = s.iso;
    switch (s.is) {
      case 0: if (++s.ix > 319) s.ix = 0; break;
      case 1: if (--s.ix < 0) s.ix = 319; break;
      case 2: if (++s.iy > 199) s.iy = 0; break;
      case 3: if (--s.iy < 0) s.iy = 199; break;
    }
    s.iso = s.is;
    w.step();
    w.px[s.iy * 320 + s.ix] = static_cast<std::uint8_t>(w.color);
  }
}

inline void rwalk2(World& w, long n) {
  state& s = *w.st;
  s.ilo = static_cast<std::int16_t>(w.rnd() % 150 + 3);
  s.ix = static_cast<std::int16_t>(w.rnd() % 320);
  s.iy = static_cast<std::int16_t>(w.rnd() % 200);
  s.isx = 1;
  s.isy = 0;
  s.ic = 1;
  for (long p = 0; p < n; ++p) {
    s.is = static_cast<std::int16_t>(w.rnd() % s.ilo);
    if (s.is == 0) {
      s.isxo = s.isx;
      s.isx = s.isy;
      s.isy = static_cast<std::int16_t>(-s.isxo);
    } else if (s.is == 1) {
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
    w.step();
    w.px[s.iy * 320 + s.ix] = static_cast<std::uint8_t>(w.color);
  }
}

inline void texture(World& w, long n) {
  state& s = *w.st;
  for (long p = 0; p < n; ++p) {
    s.ix = static_cast<std::int16_t>(w.rnd() % 320);
    s.iy = static_cast<std::int16_t>(w.rnd() % 200);
    s.ic = static_cast<std::int16_t>(w.rnd() % 255 + 1);
    w.drift();
    w.map(s.ic);
    w.px[s.iy * 320 + s.ix] = static_cast<std::uint8_t>(s.ic);
  }
}

inline void twinkle(World& w, long n) {
  state& s = *w.st;
  s.ic = 1;
  for (long p = 0; p < n; ++p) {
    s.ix = static_cast<std::int16_t>(w.rnd() % 320);
    s.iy = static_cast<std::int16_t>(w.rnd() % 200);
    if (++s.ic > 255) s.ic = 1;
    s.r = static_cast<std::int16_t>(w.rnd() % 64);
    s.g = static_cast<std::int16_t>(w.rnd() % 64);
    s.b = static_cast<std::int16_t>(w.rnd() % 64);
    s.c = s.b << 16 | s.g << 8 | s.r;
    w.map(s.ic);
    w.px[s.iy * 320 + s.ix] = static_cast<std::uint8_t>(s.ic);
  }
}

inline void menu(World& w, long n) {
  for (long p = 0; p < n; ++p) {
    w.drift();
    w.map(0);
  }
}

// The register-tight bare loops: the same draws and pixels again, but every
// variable of the loop (the display's, the generator's state, the drawing
// colour) lives in a local for the whole loop and is written back to the
// state and the World when the loop ends, so nothing the loop stores can
// alias what it reads next. That is the limit a compiler reaches for this
// work; the real passes are held against it.
namespace reg {

struct Gen {  // a copy of the generator, kept in a register
  std::uint32_t s;
  int rnd() {
    s = s * 214013u + 2531011u;
    return static_cast<int>((s >> 16) & 0x7FFF);
  }
};

inline std::int32_t drift(std::int32_t c, Gen& g) { return bare::drift(c, g.rnd() % 6); }

inline void map(std::uint8_t (*__restrict pal)[3], int i, std::int32_t c) {
  pal[i][0] = static_cast<std::uint8_t>(c);
  pal[i][1] = static_cast<std::uint8_t>(c >> 8);
  pal[i][2] = static_cast<std::uint8_t>(c >> 16);
}

// A display's loop state: the generator, the colour, the state's c and ic.
struct Loop {
  Gen g;
  std::int32_t c;
  std::int16_t ic;
  std::uint8_t* __restrict px;
  std::uint8_t (*__restrict pal)[3];
  explicit Loop(World& w) : g{w.seed}, c(w.st->c), ic(w.st->ic), px(w.px), pal(w.pal) {}
  void step() {
    c = drift(c, g);
    if (++ic > 255) ic = 1;
    map(pal, ic, c);
  }
  void end(World& w) {
    w.seed = g.s;
    w.st->c = c;
    w.st->ic = ic;
    w.color = ic;
  }
};

inline void shades(World& w, long n) {
  state& s = *w.st;
  s.ic = 1;
  Loop l(w);
  map(l.pal, 1, l.c);
  int ix = 0, iy = 0;
  for (long p = 0; p < n; ++p) {
    const auto ci = static_cast<std::uint8_t>(l.ic);
    line(l.px, ci, ix, 0, ix, 199);
    if (++ix > 319) ix = 0;
    line(l.px, ci, 0, iy, 319, iy);
    if (++iy > 199) iy = 0;
    l.step();
  }
  l.end(w);
  s.ix = static_cast<std::int16_t>(ix);
  s.iy = static_cast<std::int16_t>(iy);
}

inline void windows(World& w, long n) {
  state& s = *w.st;
  s.ic = 1;
  Loop l(w);
  map(l.pal, 1, l.c);
  int ix = 0, iy = 0, incx = 1, incy = 1;
  for (long p = 0; p < n; ++p) {
    const auto ci = static_cast<std::uint8_t>(l.ic);
    line(l.px, ci, ix, 0, ix, 199);
    ix += incx;
    if (ix == 319) incx = -1;
    if (ix == 0) incx = 1;
    line(l.px, ci, 0, iy, 319, iy);
    iy += incy;
    if (iy == 199) incy = -1;
    if (iy == 0) incy = 1;
    l.step();
  }
  l.end(w);
  s.ix = static_cast<std::int16_t>(ix);
  s.iy = static_cast<std::int16_t>(iy);
  s.incx = static_cast<std::int16_t>(incx);
  s.incy = static_cast<std::int16_t>(incy);
}

template <bool Weave>
void lines(World& w, long n) {
  state& s = *w.st;
  s.ic = 1;
  Loop l(w);
  int ix = l.g.rnd() % 320, iy = l.g.rnd() % 200, ixn = 0, iyn = 0;
  map(l.pal, 1, l.c);
  for (long p = 0; p < n; ++p) {
    ixn = l.g.rnd() % 320;
    iyn = l.g.rnd() % 200;
    const auto ci = static_cast<std::uint8_t>(l.ic);
    if (Weave) {
      line(l.px, ci, ix, iy, ixn, iy);
      line(l.px, ci, ixn, iy, ixn, iyn);
    } else {
      line(l.px, ci, ix, iy, ixn, iyn);
    }
    ix = ixn;
    iy = iyn;
    l.step();
  }
  l.end(w);
  s.ix = static_cast<std::int16_t>(ix);
  s.iy = static_cast<std::int16_t>(iy);
  s.ixn = static_cast<std::int16_t>(ixn);
  s.iyn = static_cast<std::int16_t>(iyn);
}

inline void rwalk1(World& w, long n) {
  state& s = *w.st;
  s.ic = 1;
  Loop l(w);
  const int ilo = l.g.rnd() % 50 + 4;
  int ix = l.g.rnd() % 320, iy = l.g.rnd() % 200, is = 0, iso = 0;
  for (long p = 0; p < n; ++p) {
    is = l.g.rnd() % ilo;
    if (is > 3) is = iso;
    switch (is) {
      case 0: if (++ix > 319) ix = 0; break;
      case 1: if (--ix < 0) ix = 319; break;
      case 2: if (++iy > 199) iy = 0; break;
      case 3: if (--iy < 0) iy = 199; break;
    }
    iso = is;
    l.step();
    l.px[iy * 320 + ix] = static_cast<std::uint8_t>(l.ic);
  }
  l.end(w);
  s.ilo = static_cast<std::int16_t>(ilo);
  s.ix = static_cast<std::int16_t>(ix);
  s.iy = static_cast<std::int16_t>(iy);
  s.is = static_cast<std::int16_t>(is);
  s.iso = static_cast<std::int16_t>(iso);
}

inline void rwalk2(World& w, long n) {
  state& s = *w.st;
  s.ic = 1;
  Loop l(w);
  const int ilo = l.g.rnd() % 150 + 3;
  int ix = l.g.rnd() % 320, iy = l.g.rnd() % 200, is = 0, isx = 1, isy = 0, isxo = 0;
  for (long p = 0; p < n; ++p) {
    is = l.g.rnd() % ilo;
    if (is == 0) {
      isxo = isx;
      isx = isy;
      isy = -isxo;
    } else if (is == 1) {
      isxo = isx;
      isx = -isy;
      isy = isxo;
    }
    ix += isx;
    if (ix > 319) ix = 0;
    if (ix < 0) ix = 319;
    iy += isy;
    if (iy > 199) iy = 0;
    if (iy < 0) iy = 199;
    l.step();
    l.px[iy * 320 + ix] = static_cast<std::uint8_t>(l.ic);
  }
  l.end(w);
  s.ilo = static_cast<std::int16_t>(ilo);
  s.ix = static_cast<std::int16_t>(ix);
  s.iy = static_cast<std::int16_t>(iy);
  s.is = static_cast<std::int16_t>(is);
  s.isx = static_cast<std::int16_t>(isx);
  s.isy = static_cast<std::int16_t>(isy);
  s.isxo = static_cast<std::int16_t>(isxo);
}

inline void texture(World& w, long n) {
  state& s = *w.st;
  Loop l(w);
  int ix = 0, iy = 0;
  for (long p = 0; p < n; ++p) {
    ix = l.g.rnd() % 320;
    iy = l.g.rnd() % 200;
    l.ic = static_cast<std::int16_t>(l.g.rnd() % 255 + 1);
    l.c = drift(l.c, l.g);
    map(l.pal, l.ic, l.c);
    l.px[iy * 320 + ix] = static_cast<std::uint8_t>(l.ic);
  }
  l.end(w);
  s.ix = static_cast<std::int16_t>(ix);
  s.iy = static_cast<std::int16_t>(iy);
}

inline void twinkle(World& w, long n) {
  state& s = *w.st;
  s.ic = 1;
  Loop l(w);
  int ix = 0, iy = 0, r = 0, g = 0, b = 0;
  for (long p = 0; p < n; ++p) {
    ix = l.g.rnd() % 320;
    iy = l.g.rnd() % 200;
    if (++l.ic > 255) l.ic = 1;
    r = l.g.rnd() % 64;
    g = l.g.rnd() % 64;
    b = l.g.rnd() % 64;
    l.c = b << 16 | g << 8 | r;
    map(l.pal, l.ic, l.c);
    l.px[iy * 320 + ix] = static_cast<std::uint8_t>(l.ic);
  }
  l.end(w);
  s.ix = static_cast<std::int16_t>(ix);
  s.iy = static_cast<std::int16_t>(iy);
  s.r = static_cast<std::int16_t>(r);
  s.g = static_cast<std::int16_t>(g);
  s.b = static_cast<std::int16_t>(b);
}

inline void menu(World& w, long n) {
  Loop l(w);
  for (long p = 0; p < n; ++p) {
    l.c = drift(l.c, l.g);
    map(l.pal, 0, l.c);
  }
  w.seed = l.g.s;
  w.st->c = l.c;
}

}  // namespace reg

}  // namespace bare
