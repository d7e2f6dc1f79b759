// What ends lumivex --saver, pure: what ends a screen saver anywhere. Any
// key, any click or turn of the wheel, and a move of the mouse of more than
// a few pixels from where it was when the saver started; a mouse resting on
// a desk or nudged by a pixel leaves it running.
#pragma once
#include <SDL2/SDL_events.h>

namespace window {

// Pixels the mouse may move either way, from where it was, and the saver
// stays.
constexpr int stillness = 5;

struct Waker {
  int x0 = 0, y0 = 0;  // the pointer when the saver started, on the screen

  // Whether e ends the saver; wx, wy: the window's place on the screen (SDL
  // says where the pointer is in the window's coordinates).
  bool wakes(const SDL_Event& e, int wx, int wy) const;
};

}  // namespace window
