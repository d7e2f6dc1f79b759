/*
 * Scales pictures to another size by taking, for each output pixel, the one source pixel its
 * position falls on, so colours are repeated or skipped but not blended. togrid looks its pixels
 * up in the frame's palette, while place copies colours directly; both set the top byte to 0xFF.
 */
#include "hosts/shared/flash/grid.h"

#include <algorithm>
#include <cstddef>

#include "hosts/shared/screen/dac.h"

namespace flash {

void togrid(const vga::Frame& f, std::uint32_t* out) {
  std::uint32_t pal[256];
  dac::palette(f.pal, pal);
  const int fw = std::max(1, f.w), fh = std::max(1, f.h);
  for (int y = 0; y < gridh; ++y) {
    const std::uint8_t* row = f.px + static_cast<std::size_t>(y * fh / gridh) * fw;
    std::uint32_t* o = out + static_cast<std::size_t>(y) * gridw;
    // At exactly half the grid's width each pixel is written twice, as x * 320 / 640 would pick,
    // without a division per pixel.
    if (fw * 2 == gridw) {
      for (int x = 0; x < fw; ++x) o[2 * x] = o[2 * x + 1] = 0xFF000000u | pal[row[x]];
    } else {
      for (int x = 0; x < gridw; ++x) o[x] = 0xFF000000u | pal[row[x * fw / gridw]];
    }
  }
}

void place(const std::uint32_t* rgb, int w, int h, std::uint32_t* out, int ow, int oh) {
  const std::size_t n = static_cast<std::size_t>(ow) * static_cast<std::size_t>(oh);
  if (w <= 0 || h <= 0) {
    std::fill(out, out + n, 0xFF000000u);
    return;
  }
  std::uint32_t* row = out;
  for (int y = 0; y < oh; ++y, row += ow) {
    const std::uint32_t* src = rgb + static_cast<std::size_t>(y) * static_cast<std::size_t>(h) / static_cast<std::size_t>(oh) * static_cast<std::size_t>(w);
    for (int x = 0; x < ow; ++x) row[x] = 0xFF000000u | src[static_cast<std::size_t>(x) * w / ow];
  }
}

}  // namespace flash
