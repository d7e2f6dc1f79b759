// The window host's input: one SDL event acted on, on the window thread.
// PC keys go to the program, host keys are kept here, and window changes
// ask for the picture to be drawn again.
#pragma once
#include <SDL2/SDL.h>

#include "hosts/window/exchange.h"
#include "hosts/window/record.h"
#include "hosts/window/video.h"

namespace window {

class Input {
 public:
  Input(Video& video, Exchange& x, record::Recorder& recorder) : video_(video), x_(x), recorder_(recorder) {}
  void handle(const SDL_Event& e);

 private:
  // Whether a key for the program (or a click) is taken by the help or the
  // pause instead: the help hides; paused, the notice says what goes on.
  bool takenbyhost();

  Video& video_;
  Exchange& x_;
  record::Recorder& recorder_;
  // A key press that hides the help or is taken by a pause is that and nothing else:
  // it is not typed, and neither is the character SDL reports for it next.
  bool swallowtext_ = false;
};

}  // namespace window
