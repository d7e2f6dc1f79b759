// The picture's place in the page, pure: the window's rule (window::fit and
// window::sharp in hosts/window/scale.h, which the unit tests hold these to),
// here on their own so that the page need not build the window's software
// scaler: the largest 4:3 rectangle centred in the page, and the integer
// factors of the sharp first stage.
#pragma once
#include <cstdint>

namespace web {

struct Rect {
  int x, y, w, h;
};

inline Rect fit(int ww, int wh) {
  if (ww <= 0 || wh <= 0) return {0, 0, 0, 0};
  int w = ww, h = wh;
  if (static_cast<std::int64_t>(ww) * 3 <= static_cast<std::int64_t>(wh) * 4)
    h = static_cast<int>(static_cast<std::int64_t>(ww) * 3 / 4);  // as wide as the page
  else
    w = static_cast<int>(static_cast<std::int64_t>(wh) * 4 / 3);  // as tall as the page
  return {(ww - w) / 2, (wh - h) / 2, w, h};
}

// The smallest multiples of the mode's w x h that cover the rectangle in
// both directions.
struct Factors {
  int kx, ky;
};
inline Factors sharp(int w, int h, const Rect& t) {
  auto up = [](int want, int have) { return want <= have ? 1 : (want + have - 1) / have; };
  return {up(t.w, w), up(t.h, h)};
}

}  // namespace web
