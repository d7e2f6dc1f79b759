// What passes between the modelled PC and a host: a frame of the screen as the
// adapter holds it, and the form of a key as the keyboard buffer holds it.
#pragma once
#include <cstdint>
#include <cstring>

namespace vga {

constexpr int maxw = 640, maxh = 200;
constexpr std::int16_t startup = 0;  // stands for the video mode in use at start-up
// The two modes the adapter sets (gfx::_setvideomode), by what the program
// shows in them.
constexpr std::int16_t menumode = 14;     // 640 x 200, 16 colours: the menu's
constexpr std::int16_t displaymode = 19;  // 320 x 200, 256 colours: the displays'

// A key: a character 0..255, or ext | scan code for an extended key, which
// getch hands out as two characters (0, scan code).
constexpr std::uint16_t ext = 0x100;

// The screen: its mode, size and colours in use, one colour index a pixel
// (w to a row) and the palette in the DAC's 6 bits a channel.
struct Frame {
  std::int16_t mode = startup;
  int w = 0, h = 0;        // 0 x 0 in the start-up mode
  int ncolors = 0;         // palette entries of the mode: 256, 16, or 0
  std::uint8_t px[maxw * maxh] = {};
  std::uint8_t pal[256][3] = {};  // r, g, b, 0 to 63 each

  // Takes another frame's picture: only the pixels of its size are copied.
  void copy(const Frame& f) {
    mode = f.mode;
    w = f.w;
    h = f.h;
    ncolors = f.ncolors;
    std::memcpy(px, f.px, static_cast<std::size_t>(f.w) * static_cast<std::size_t>(f.h));
    std::memcpy(pal, f.pal, sizeof pal);
  }

  // Whether another frame shows the same picture: mode, size, pixels and
  // palette. The palette first, as it is what animation changes most.
  bool same(const Frame& f) const {
    return mode == f.mode && w == f.w && h == f.h && ncolors == f.ncolors &&
           std::memcmp(pal, f.pal, sizeof pal) == 0 &&
           std::memcmp(px, f.px, static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) == 0;
  }
};

}  // namespace vga
