// Bare loops: the same draws as each display and the menu's drift, from an
// inline copy of the generator, with the same pixels written straight into a
// 320 x 200 byte array and a 256-entry palette; no platform layer at all.
// They are the yardstick the real passes are measured against.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace bare {

struct World {
  std::uint32_t seed = 1;
  std::uint8_t px[320 * 200] = {};
  std::uint8_t pal[256][3] = {};
  std::int32_t c = 0x1A2B0C;
  int ic = 1, color = 1, x = 0, y = 0;

  int rnd() {
    seed = seed * 214013u + 2531011u;
    return static_cast<int>((seed >> 16) & 0x7FFF);
  }
  void drift() {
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
    pal[i][0] = static_cast<std::uint8_t>(c);
    pal[i][1] = static_cast<std::uint8_t>(c >> 8);
    pal[i][2] = static_cast<std::uint8_t>(c >> 16);
  }
  void step() {
    drift();
    if (++ic > 255) ic = 1;
    map(ic);
    color = ic;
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
  int ix = 0, iy = 0;
  w.ic = 1;
  w.map(1);
  w.color = 1;
  for (long p = 0; p < n; ++p) {
    w.line(ix, 0, ix, 199);
    if (++ix > 319) ix = 0;
    w.line(0, iy, 319, iy);
    if (++iy > 199) iy = 0;
    w.step();
  }
}

inline void windows(World& w, long n) {
  int ix = 0, iy = 0, incx = 1, incy = 1;
  w.ic = 1;
  w.map(1);
  w.color = 1;
  for (long p = 0; p < n; ++p) {
    w.line(ix, 0, ix, 199);
    ix += incx;
    if (ix == 319) incx = -1;
    if (ix == 0) incx = 1;
    w.line(0, iy, 319, iy);
    iy += incy;
    if (iy == 199) incy = -1;
    if (iy == 0) incy = 1;
    w.step();
  }
}

template <bool Weave>
void lines(World& w, long n) {
  int ix = w.rnd() % 320, iy = w.rnd() % 200;
  w.ic = 1;
  w.map(1);
  w.color = 1;
  for (long p = 0; p < n; ++p) {
    const int xn = w.rnd() % 320, yn = w.rnd() % 200;
    if (Weave) {
      w.line(ix, iy, xn, iy);
      w.line(xn, iy, xn, yn);
    } else {
      w.line(ix, iy, xn, yn);
    }
    ix = xn;
    iy = yn;
    w.step();
  }
}

inline void rwalk1(World& w, long n) {
  const int ilo = w.rnd() % 50 + 4;
  int ix = w.rnd() % 320, iy = w.rnd() % 200, iso = 0;
  w.ic = 1;
  for (long p = 0; p < n; ++p) {
    int is = w.rnd() % ilo;
    if (is > 3) is = iso;
    switch (is) {
      case 0: if (++ix > 319) ix = 0; break;
      case 1: if (--ix < 0) ix = 319; break;
      case 2: if (++iy > 199) iy = 0; break;
      case 3: if (--iy < 0) iy = 199; break;
    }
    iso = is;
    w.step();
    w.px[iy * 320 + ix] = static_cast<std::uint8_t>(w.color);
  }
}

inline void rwalk2(World& w, long n) {
  const int ilo = w.rnd() % 150 + 3;
  int ix = w.rnd() % 320, iy = w.rnd() % 200, isx = 1, isy = 0;
  w.ic = 1;
  for (long p = 0; p < n; ++p) {
    const int is = w.rnd() % ilo;
    if (is == 0) {
      const int o = isx;
      isx = isy;
      isy = -o;
    } else if (is == 1) {
      const int o = isx;
      isx = -isy;
      isy = o;
    }
    ix += isx;
    if (ix > 319) ix = 0;
    if (ix < 0) ix = 319;
    iy += isy;
    if (iy > 199) iy = 0;
    if (iy < 0) iy = 199;
    w.step();
    w.px[iy * 320 + ix] = static_cast<std::uint8_t>(w.color);
  }
}

inline void texture(World& w, long n) {
  for (long p = 0; p < n; ++p) {
    const int ix = w.rnd() % 320, iy = w.rnd() % 200, ic = w.rnd() % 255 + 1;
    w.drift();
    w.map(ic);
    w.px[iy * 320 + ix] = static_cast<std::uint8_t>(ic);
  }
}

inline void twinkle(World& w, long n) {
  int ic = 1;
  for (long p = 0; p < n; ++p) {
    const int ix = w.rnd() % 320, iy = w.rnd() % 200;
    if (++ic > 255) ic = 1;
    const int r = w.rnd() % 64, g = w.rnd() % 64, b = w.rnd() % 64;
    w.c = b << 16 | g << 8 | r;
    w.map(ic);
    w.px[iy * 320 + ix] = static_cast<std::uint8_t>(ic);
  }
}

inline void menu(World& w, long n) {
  for (long p = 0; p < n; ++p) {
    w.drift();
    w.map(0);
  }
}

}  // namespace bare
