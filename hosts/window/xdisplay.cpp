/*
 * Answers questions about the X server under an SDL window; each goes through display(), whose
 * null stands for any window not on X11.
 */
#include "hosts/window/xdisplay.h"

#include <SDL2/SDL_syswm.h>

#include <initializer_list>

namespace window {

namespace {
Display* display(SDL_Window* w) {
  SDL_SysWMinfo info;
  // SDL reads this version before filling info and fails the call without it.
  SDL_VERSION(&info.version);
  if (!w || !SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  return info.info.x11.display;
}
}  // namespace

bool onx11(SDL_Window* w) { return display(w) != nullptr; }

bool x11direct(SDL_Window* w) {
  Display* d = display(w);
  if (!d) return false;
  int op, ev, err;
  // One extension present is enough; the codes written to op, ev and err go unused.
  for (const char* ext : {"DRI3", "DRI2", "NV-GLX"})
    if (XQueryExtension(d, ext, &op, &ev, &err)) return true;
  return false;
}

int x11fd(SDL_Window* w) {
  Display* d = display(w);
  return d ? ConnectionNumber(d) : -1;
}

}  // namespace window
