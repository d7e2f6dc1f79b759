// Bare loops: the same draws as each display and the menu's drift, from an
// inline copy of the generator, with the same pixels written straight into a
// 320 x 200 byte array and a 256-entry palette; no platform layer at all.
// Like the displays they keep their variables in the driver's state, which
// the program's design asks for, so the ratio measures the platform layer.
// They are the yardstick the real passes are measured against.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/state.h"

namespace bare {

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
  void drift() {
    std::int32_t& c = st->c;
    int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    switch (rnd() % 6) {
      case 0: r = std::min(r + 1, 63); break;
      case 1: r = std::max(r - 1, 0); break;
      case 2: g = std::min(g + 1, 63); break;
      case 3: g = std::max(g - 1, 0); break;
      case 4: b = std::min(b + 1, 63); break;
      case 5: b = std::max(b - 1, 0); break;
    }
    c = b << 16 | g << 8 | r;
  }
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
  void line(int x0, int y0, int x1, int y1) {
    if (x1 < x0 || (x1 == x0 && y1 < y0)) {
      std::swap(x0, x1);
      std::swap(y0, y1);
    }
    const int dx = x1 - x0, dy = std::abs(y1 - y0), sy = y1 < y0 ? -1 : 1;
    const auto ci = static_cast<std::uint8_t>(color);
    if (dy == 0) {
      std::memset(px + y0 * 320 + x0, ci, static_cast<std::size_t>(dx + 1));
      return;
    }
    if (dx == 0) {
      for (int yy = std::min(y0, y1); yy <= std::max(y0, y1); ++yy) px[yy * 320 + x0] = ci;
      return;
    }
    const bool xm = dx >= dy;
    const int major = xm ? dx : dy, minor = xm ? dy : dx, den = 4 * major, inc = 4 * minor;
    int rem = 3 * major, q = 0;
    for (int k = 0; k <= major; ++k) {
      if (xm) px[(y0 + sy * q) * 320 + x0 + k] = ci;
      else px[(y0 + sy * k) * 320 + x0 + q] = ci;
      rem += inc;
      if (rem >= den) {
        rem -= den;
        ++q;
      }
    }
  }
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

}  // namespace bare
