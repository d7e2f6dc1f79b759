// Graphics services: video modes, palette, drawing colour, lines and pixels.
// Every call has its effect on the adapter before it returns; the program
// examines no result, so none is given.
#pragma once
#include <cstdint>

#include "platform/vga.h"

namespace gfx {

// 19: 320 x 200, 256 colours; 14: 640 x 200, 16 colours; -1: the start-up mode.
inline void _setvideomode(std::int16_t mode) { vga::a.setmode(mode); }
// Every pixel to index 0, the text cursor to the top-left (0: the whole screen).
inline void _clearscreen(std::int16_t) { vga::a.clear(); }
// Palette entry i shows packed colour c (0x00BBGGRR, 6 bits a channel) at once.
inline void _remappalette(std::int16_t i, std::int32_t c) { vga::a.remap(i, c); }
inline void _setcolor(std::int16_t i) { vga::a.setcolor(i); }
inline void _moveto(std::int16_t x, std::int16_t y) { vga::a.moveto(x, y); }
inline void _lineto(std::int16_t x, std::int16_t y) { vga::a.lineto(x, y); }
inline void _setpixel(std::int16_t x, std::int16_t y) { vga::a.setpixel(x, y); }

}  // namespace gfx
