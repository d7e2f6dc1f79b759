// Graphics services: video modes, palette, drawing colour, lines and pixels.
// Every call has its effect on the adapter before it returns; the program
// examines no result, so none is given.
#pragma once
#include <cstdint>

#include "machine/adapter.h"
#include "machine/host.h"

namespace gfx {

// 19: 320 x 200, 256 colours; 14: 640 x 200, 16 colours; -1: the start-up
// mode. The host hears of every switch the card makes.
inline void _setvideomode(std::int16_t mode) {
  if (vga::adapter.setmode(mode)) host::modeset(vga::adapter.mode);
}
// Every pixel to index 0, the text cursor to the top-left (0: the whole screen).
inline void _clearscreen(std::int16_t) { vga::adapter.clear(); }
// Palette entry i shows packed colour c (0x00BBGGRR, 6 bits a channel) at once.
inline void _remappalette(std::int16_t i, std::int32_t c) { vga::adapter.remap(i, c); }
inline void _setcolor(std::int16_t i) { vga::adapter.setcolor(i); }
inline void _moveto(std::int16_t x, std::int16_t y) { vga::adapter.moveto(x, y); }
[[gnu::always_inline]] inline void _lineto(std::int16_t x, std::int16_t y) { vga::adapter.lineto(x, y); }
inline void _setpixel(std::int16_t x, std::int16_t y) { vga::adapter.setpixel(x, y); }

}  // namespace gfx
