// lumivex as a screen saver's hack: the X window it is given to draw into.
// It draws there through SDL (SDL_CreateWindowFrom) and makes no window of
// its own; these are the X11 parts SDL has no word for.
#pragma once
#include <SDL2/SDL.h>

#include <atomic>
#include <string>

#include "hosts/window/settings.h"

namespace window {

// Finds the window a hack draws into, on the display DISPLAY names, before
// anything is opened: with --root and no XSCREENSAVER_WINDOW, the root
// window (its id put in s.windowid). 1 when s.windowid names a window; 0
// when it names none, why saying so in one line (bad usage); -1 when no
// display could be opened, why saying so (as when no window can be opened).
int findhack(Settings& s, std::string& why);

// A window given, once SDL has taken it: follow() asks for the events that
// follow its size and its exposures, on SDL's own connection, and none of
// input. Other clients may ask for the same events on a window, so nothing
// is taken from whoever made it (a click or a key is only ever one client's
// to have).
//
// The window may go away under the hack (XScreenSaver destroys its windows
// as it ends the hack): from then on the server's errors about it are no
// fault of the program's and are ignored (an error handler, which hands any
// other error to the one it replaced), and its destruction ends the hack.
// Xlib's error handlers are given no context, so the handler reaches the one
// window followed through a pointer that follow() sets.
class Foreign {
 public:
  Foreign() = default;
  ~Foreign();
  Foreign(const Foreign&) = delete;
  Foreign& operator=(const Foreign&) = delete;

  void follow(SDL_Window* w);
  // Whether e (SDL's window manager event, enabled by follow) says that the
  // window was destroyed.
  bool destroys(const SDL_Event& e) const;
  // Whether the server has said the window is gone (asking it again when
  // an error about another window leaves that in doubt).
  bool lost();

  // From the error handler: an error about a window gone, the one given or another.
  void errorabout(unsigned long id) { (id == given_ ? lost_ : doubt_) = true; }

 private:
  unsigned long given_ = 0;  // the X window
  void* display_ = nullptr;  // SDL's X connection
  // Errors of windows gone: for the window given, it is gone; for another
  // (SDL asks about windows the events name, and XScreenSaver's windows can
  // go at any moment), the window given may be gone too, which the window
  // thread then asks the server (doubt).
  std::atomic<bool> lost_{false}, doubt_{false};
};

}  // namespace window
