// The screen grid: what a person is shown, whatever the mode. The menu's
// 640 x 200 and a display's 320 x 200 fill the same rectangle of the
// screen, so the guard and the meter follow both on one grid of 640 x 200,
// a pixel of a narrower or shorter frame repeated across and down, and a
// switch between the two is followed like any other change.
#pragma once
#include <cstdint>

#include "machine/frame.h"

namespace flash {

constexpr int gridw = 640, gridh = 200;
// The frame's colours on the grid, 0xFFRRGGBB, gridw x gridh.
void togrid(const vga::Frame& f, std::uint32_t* out);
// w x h pixels 0x??RRGGBB onto ow x oh (0xFFRRGGBB) the same way; a picture
// of no size shows black.
void place(const std::uint32_t* rgb, int w, int h, std::uint32_t* out, int ow = gridw, int oh = gridh);

}  // namespace flash
