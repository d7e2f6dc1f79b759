// The window host's input: one SDL event acted on, on the window thread.
// PC keys go to the program, host keys are kept here, and window changes
// ask for the picture to be drawn again.
#pragma once
#include <SDL2/SDL.h>

#include "hosts/window/video.h"

namespace window {

void handle(const SDL_Event& e, Video& video);

}  // namespace window
