/*
 * Judges one event at a time, changing no state.
 */
#include "hosts/window/saver.h"

namespace window {

bool Waker::wakes(const SDL_Event& e, int wx, int wy) const {
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEWHEEL: return true;
    case SDL_MOUSEMOTION: {
      // With x0 100 and wx 40, motion.x 65 gives 5 and stays; 66 wakes.
      const int dx = e.motion.x + wx - x0, dy = e.motion.y + wy - y0;
      return dx > stillness || dx < -stillness || dy > stillness || dy < -stillness;
    }
    default: return false;
  }
}

}  // namespace window
