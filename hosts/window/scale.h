// The window host's picture, pure: a frame through its palette, the 4:3 fit
// in a window, and the sharp scale (nearest to an integer multiple, then
// linear to the final size) done in software.
#pragma once
#include <cstdint>
#include <vector>

#include "machine/frame.h"

namespace window {

// The frame through its palette as 0xAARRGGBB pixels, pitch bytes a row.
void convert(const vga::Frame& f, void* out, int pitch);

struct Rect {
  int x, y, w, h;
  bool operator==(const Rect&) const = default;
};

// The largest 4:3 rectangle centred in a window of ww x wh.
Rect fit(int ww, int wh);

// Where a new window goes in a screen's usable area (the desktop less its
// panels): the largest multiple of 320 x 240 that leaves a tenth of the area
// free, centred; on a screen too small for even 320 x 240, the largest 4:3
// rectangle that fits, so the window is always wholly visible.
Rect place(const Rect& usable);

// The integer factors for the sharp first stage: the smallest multiples of
// the mode's w x h that cover the target rectangle in both directions.
struct Factors {
  int kx, ky;
};
Factors sharp(int w, int h, const Rect& target);

// The sharp scale done in software, for renderers that have no GPU: along
// one axis, output pixel u takes source pixel a[u], blended with b[u] by
// weight w[u] (0 to 256). It matches nearest-neighbour to k times the source
// followed by linear to the output size.
struct Axis {
  std::vector<int> a, b, w;
};
Axis axis(int src, int k, int out);

// A picture of w pixels a row (0xAARRGGBB), sharply scaled to the axes'
// ow x oh pixels of out (pitch bytes a row).
void sharpscale(const std::uint32_t* rgb, int w, const Axis& ax, const Axis& ay, void* out, int pitch);

}  // namespace window
