// The adapter model: a pure, deterministic picture of a VGA-class card and its
// keyboard buffer. The graphics and console services work on it; hosts reach
// it only through host.h. Nothing here allocates or calls out of the model.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "machine/frame.h"

namespace vga {

// The keyboard buffer: room for 256 keys; a key pressed when it is full is
// dropped, as a full PC keyboard buffer drops it.
struct Keys {
  static constexpr int cap = 256;
  std::uint16_t k[cap] = {};
  int head = 0, n = 0;
  bool push(std::uint16_t key) {
    if (n == cap) return false;
    k[(head + n) % cap] = key;
    ++n;
    return true;
  }
  std::uint16_t front() const { return k[head]; }
  std::uint16_t pop() {
    std::uint16_t v = k[head];
    head = (head + 1) % cap;
    --n;
    return v;
  }
  void clear() { head = n = 0; }
};

// The card: its screen (the frame a host is shown) and the state of drawing
// and of the console text.
struct Adapter : Frame {
  std::int16_t color = 0;  // drawing colour
  std::int16_t x = 0, y = 0;  // current position
  int row = 0, col = 0;    // text cursor, in 8 x 8 cells
  int scrolls = 0;         // text rows scrolled off so far
  Keys keys;
  std::uint16_t half = 0;  // scan code still owed by getch after the 0 of an extended key
  bool halfowed = false;
  // What the program should never do, counted for the long-run checks: draw
  // a pixel off the screen, and in the display mode select index 0 for
  // drawing or change palette entry 0.
  std::uint64_t offscreen = 0, zerocolor = 0, zeroentry = 0;

  // False for a mode this card cannot set, which changes nothing.
  bool setmode(std::int16_t m);
  void clear();
  // Inline: both are called in every pass of most displays. Each first asks
  // the one question every call of a display answers yes to, an index of
  // 1 to ncolors - 1, where a display's loop holds top() in a register, and
  // only otherwise goes through the rules for index 0 and for no such entry.
  void remap(std::int16_t i, std::int32_t c) {
    const auto u = static_cast<std::uint32_t>(c) & 0x3F3F3Fu;  // 6 bits a channel
    if (static_cast<unsigned>(i) - 1u >= top()) {
      if (static_cast<unsigned>(i) >= static_cast<unsigned>(ncolors)) return;  // no such entry: nothing changes
      if (i == 0 && mode == displaymode) ++zeroentry;
    }
    pal[i][0] = static_cast<std::uint8_t>(u);
    pal[i][1] = static_cast<std::uint8_t>(u >> 8);
    pal[i][2] = static_cast<std::uint8_t>(u >> 16);
  }
  // An index beyond the mode's highest draws in the highest.
  void setcolor(std::int16_t i) {
    if (static_cast<unsigned>(i) - 1u < top()) {
      color = i;
      return;
    }
    if (ncolors == 0) return;
    if (i == 0 && mode == displaymode) ++zerocolor;
    color = static_cast<unsigned>(i) >= static_cast<unsigned>(ncolors) ? static_cast<std::int16_t>(ncolors - 1) : i;
  }
  // The highest index less one, or 0 with no palette: an index i is one of
  // 1 to ncolors - 1 exactly when i - 1, unsigned, is below it.
  unsigned top() const { return ncolors > 0 ? static_cast<unsigned>(ncolors) - 1u : 0u; }
  void moveto(std::int16_t nx, std::int16_t ny) { x = nx; y = ny; }
  // The line rule: from the end with the smaller x, pixel k of major + 1
  // lies k steps along the longer axis and floor((4 k minor + 3 major) /
  // (4 major)) along the shorter, both toward the other end.
  //
  // Inline, so that a display's horizontal and vertical lines are known for
  // what they are where it draws them: a fill and a column, clipped once.
  [[gnu::always_inline]] void lineto(std::int16_t nx, std::int16_t ny) {
    int x0 = x, y0 = y, x1 = nx, y1 = ny;
    x = nx;
    y = ny;
    if (x1 < x0 || (x1 == x0 && y1 < y0)) {
      const int tx = x0, ty = y0;
      x0 = x1;
      y0 = y1;
      x1 = tx;
      y1 = ty;
    }
    const int dx = x1 - x0;  // >= 0
    const int dy = y1 < y0 ? y0 - y1 : y1 - y0;
    const int sy = y1 < y0 ? -1 : 1;
    const auto ci = static_cast<std::uint8_t>(color);
    // The pixels are bytes, which as far as the compiler knows may be the
    // adapter's own fields: read the size and the buffer once, not after
    // every pixel.
    const int wd = w, ht = h;
    std::uint8_t* const buf = px;
    const bool on = x0 >= 0 && x1 < wd && (y0 < y1 ? y0 : y1) >= 0 && (y0 < y1 ? y1 : y0) < ht;
    if (!on) ++offscreen;
    if (dy == 0) {  // horizontal: clip once and fill
      if (y0 < 0 || y0 >= ht) return;
      const int lo = x0 > 0 ? x0 : 0, hi = x1 < wd - 1 ? x1 : wd - 1;
      if (lo <= hi) fill(buf + y0 * wd + lo, ci, static_cast<std::size_t>(hi - lo + 1));
      return;
    }
    if (dx == 0) {  // vertical: clip once
      if (x0 < 0 || x0 >= wd) return;
      const int top = y0 < y1 ? y0 : y1, bottom = y0 < y1 ? y1 : y0;
      const int lo = top > 0 ? top : 0, hi = bottom < ht - 1 ? bottom : ht - 1;
      if (lo <= hi) column(buf + lo * wd + x0, wd, hi - lo + 1, ci);
      return;
    }
    slope(x0, y0, dx, dy, sy, ci, on);
  }
  // n pixels from p in index ci, 16 at a time, the last 16 overlapping the
  // ones before; short rows byte by byte. Written out, because the compiler
  // fills a row it knows is short with its string instruction (measured 2.5
  // times slower than this for a row of 320), and a call to the C library's
  // fill would put a call back in the display's loop (see rt::passes). The
  // 16 bytes are one broadcast of the index: set byte by byte, -O3 unrolls
  // them into 16 stores to the stack and a reload for every row, which
  // halved the line displays.
  static void fill(std::uint8_t* p, std::uint8_t ci, std::size_t n) {
    using v16 = std::uint8_t __attribute__((vector_size(16)));
    if (n < 16) {
      for (std::size_t k = 0; k < n; ++k) p[k] = ci;
      return;
    }
    const v16 v = v16{} + ci;
    for (std::size_t k = 0; k + 16 < n; k += 16) std::memcpy(p + k, &v, 16);
    std::memcpy(p + n - 16, &v, 16);
  }
  // n pixels down from p, a row of w apart, four a step: one pixel a step
  // ran at 1.4 or 2.5 G pixels a second by where the loop happened to fall.
  static void column(std::uint8_t* p, int w, int n, std::uint8_t ci) {
    const std::ptrdiff_t r = w;
    int k = 0;
    for (; k + 4 <= n; k += 4, p += 4 * r) {
      p[0] = ci;
      p[r] = ci;
      p[2 * r] = ci;
      p[3 * r] = ci;
    }
    for (; k < n; ++k, p += r) *p = ci;
  }
  // The rule for a line that is neither horizontal nor vertical, from its
  // end with the smaller x; on: it lies wholly on the screen.
  void slope(int x0, int y0, int dx, int dy, int sy, std::uint8_t ci, bool on);
  void setpixel(std::int16_t px_, std::int16_t py_) {
    if (static_cast<unsigned>(px_) < static_cast<unsigned>(w) && static_cast<unsigned>(py_) < static_cast<unsigned>(h))
      px[py_ * w + px_] = static_cast<std::uint8_t>(color);
    else
      ++offscreen;
  }
  // Console text: one character at the cursor, "\n" to the next row; wraps at
  // the right edge and scrolls at the bottom.
  void putch(char ch);
  void cell(int r, int c, unsigned char ch);  // draw one character cell
  int cols() const { return w / 8; }
  int rows() const { return h / 8; }
  void newline();
  bool haskey() const { return (keys.n | static_cast<int>(halfowed)) != 0; }
};

extern Adapter adapter;  // the one adapter of the program

// Key tests that report no key without asking the host (see host::grant).
// Counted down by every key test made one at a time (the window host's key
// test, the driver's discard loop); the program's own loops take it at once
// (rt::passes) and count in a register. It starts a cache line, so it never
// shares one with the end of the adapter's buffers, which the passes write;
// what follows it on its line is the linker's choice. A plain scalar, not a
// padded struct: the compiler then reaches it by its own address in every
// pass instead of keeping that address in a register, which measured twice
// as fast in the key-test benchmark (0.35 against 0.7 ns a test).
alignas(64) inline std::int64_t idle = 0;

// The standard VGA default palette (256 entries of 6-bit r, g, b).
struct Palette {
  std::uint8_t v[256][3];
};
extern const Palette defpal;

}  // namespace vga
