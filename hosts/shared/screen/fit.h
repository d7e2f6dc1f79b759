// Where the picture goes, pure and shared by the hosts that show it: the
// largest 4:3 rectangle centred in a window or page, and the integer factors
// of the sharp scale's first stage (nearest neighbour to a whole multiple of
// the mode's size, then smooth to the rectangle).
#pragma once
#include <cstdint>

namespace picture {

struct Rect {
  int x, y, w, h;
  bool operator==(const Rect&) const = default;
};

// The largest 4:3 rectangle centred in ww x wh.
inline Rect fit(int ww, int wh) {
  if (ww <= 0 || wh <= 0) return {0, 0, 0, 0};
  int w = ww, h = wh;
  if (static_cast<std::int64_t>(ww) * 3 <= static_cast<std::int64_t>(wh) * 4)
    h = static_cast<int>(static_cast<std::int64_t>(ww) * 3 / 4);  // as wide as the space
  else
    w = static_cast<int>(static_cast<std::int64_t>(wh) * 4 / 3);  // as tall as the space
  return {(ww - w) / 2, (wh - h) / 2, w, h};
}

// The smallest multiples of the mode's w x h that cover the target rectangle
// in both directions.
struct Factors {
  int kx, ky;
};
inline Factors sharp(int w, int h, const Rect& t) {
  auto up = [](int want, int have) { return want <= have ? 1 : (want + have - 1) / have; };
  return {up(t.w, w), up(t.h, h)};
}

}  // namespace picture
