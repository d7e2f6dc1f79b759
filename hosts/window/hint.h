// What the window says as it starts, under the picture, so that a first
// start explains itself: the key that shows the keys, and at the first start
// ever a line on flashing. Drawn by the window over the picture, as the
// notices are: never in a frame, a screenshot or a recording. A screen
// saver shows none.
#pragma once
#include <chrono>
#include <string>

namespace window {

struct Hint {
  std::string text;                // its lines
  std::chrono::milliseconds time;  // how long it shows, unless the person types or clicks first
};

// The hint for a start: first, the first start ever (nothing remembered
// yet); guarded, the flash guard on.
Hint starthint(bool first, bool guarded);

}  // namespace window
