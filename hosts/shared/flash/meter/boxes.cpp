/*
 * Finds the most marks a region of one height holds at any position, for two widths, by sliding
 * column sums down the picture and differencing their running sums along each row.
 */
#include "hosts/shared/flash/meter/boxes.h"

namespace flash::meter {

void most(const std::uint8_t* marks, int w, int h, int rh, const int rw[2], long out[2], std::vector<std::uint32_t>& scratch) {
  out[0] = out[1] = 0;
  if (w <= 0 || h < rh) return;
  const std::size_t n = static_cast<std::size_t>(w);
  scratch.assign(2 * n + 1, 0);
  std::uint32_t* col = scratch.data();  // per column, the marks over a region's rows
  std::uint32_t* p = col + n;           // those added up along the row
  for (int y = 0; y < rh; ++y) {
    const std::uint8_t* m = marks + static_cast<std::size_t>(y) * n;
    for (std::size_t x = 0; x < n; ++x) col[x] += m[x];
  }
  for (int y = 0; y + rh <= h; ++y) {
    if (y > 0) {
      const std::uint8_t* in = marks + static_cast<std::size_t>(y + rh - 1) * n;
      const std::uint8_t* gone = marks + static_cast<std::size_t>(y - 1) * n;
      // A mark leaving wraps the unsigned term, but the column still counts that mark, so the sum
      // comes out right.
      for (std::size_t x = 0; x < n; ++x) col[x] += static_cast<std::uint32_t>(in[x]) - gone[x];
    }
    std::uint32_t run = 0;
    p[0] = 0;
    for (std::size_t x = 0; x < n; ++x) p[x + 1] = run += col[x];
    for (int k = 0; k < 2; ++k) {
      std::uint32_t best = 0;
      // Columns 1, 0, 2 give p = 0, 1, 1, 3; width 2 reads 1, then 2. A width beyond w leaves 0.
      for (int x = 0; x + rw[k] <= w; ++x) best = std::max(best, p[x + rw[k]] - p[x]);
      out[k] = std::max(out[k], static_cast<long>(best));
    }
  }
}

}  // namespace flash::meter
