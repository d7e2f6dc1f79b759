#include "hosts/window/hack.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace window {

namespace {

// findhack's one question: an error handler is given no context, and this
// one is set only while the question is asked, before any thread starts.
bool failed = false;
int trap(Display*, XErrorEvent*) {
  failed = true;
  return 0;
}

// Xlib's error handler is the process's: the one window followed, and the
// handler it replaced, which every other error goes on to.
Foreign* followed = nullptr;
int (*before)(Display*, XErrorEvent*) = nullptr;
int ongone(Display* d, XErrorEvent* e) {
  if (e->error_code == BadWindow || e->error_code == BadDrawable) {
    if (followed) followed->errorabout(e->resourceid);
    return 0;
  }
  return before ? before(d, e) : 0;
}

}  // namespace

int findhack(Settings& s, std::string& why) {
  const char* name = std::getenv("DISPLAY");
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    why = nowindow(name, nullptr, nullptr, "cannot open the X display");
    return -1;
  }
  const bool root = s.windowid == 0;
  if (root) s.windowid = DefaultRootWindow(d);
  // an id that names no window is an error of the server's, which by
  // default would end the program: trapped for this one question
  XSync(d, False);
  failed = false;
  auto* before = XSetErrorHandler(trap);
  XWindowAttributes at{};
  const bool ok = XGetWindowAttributes(d, s.windowid, &at) != 0 && !failed;
  XSync(d, False);
  XSetErrorHandler(before);
  XCloseDisplay(d);
  if (ok) return 1;
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", s.windowid);
  const char* env = std::getenv("XSCREENSAVER_WINDOW");
  why = (s.root && env ? std::string("XSCREENSAVER_WINDOW=") + env : std::string("--window-id ") + id) +
        " names no window on the display " + (name ? name : "");
  return 0;
}

Foreign::~Foreign() {
  if (followed == this) followed = nullptr;
}

void Foreign::follow(SDL_Window* w) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!w || !SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* d = info.info.x11.display;
  const ::Window xw = info.info.x11.window;
  XWindowAttributes at{};
  if (!XGetWindowAttributes(d, xw, &at)) return;
  const long input = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | EnterWindowMask |
                     LeaveWindowMask | PointerMotionMask | PointerMotionHintMask | Button1MotionMask |
                     Button2MotionMask | Button3MotionMask | Button4MotionMask | Button5MotionMask |
                     ButtonMotionMask | KeymapStateMask | FocusChangeMask;
  XSelectInput(d, xw, (at.your_event_mask & ~input) | StructureNotifyMask | ExposureMask);
  given_ = xw;
  display_ = d;
  followed = this;
  before = XSetErrorHandler(ongone);
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  XFlush(d);
}

bool Foreign::destroys(const SDL_Event& e) const {
  if (e.type != SDL_SYSWMEVENT || !e.syswm.msg || e.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
  const XEvent& x = e.syswm.msg->msg.x11.event;
  return x.type == DestroyNotify && x.xdestroywindow.window == given_;
}

bool Foreign::lost() {
  if (doubt_.exchange(false) && display_ && !lost_) {
    XWindowAttributes at{};
    XGetWindowAttributes(static_cast<Display*>(display_), given_, &at);  // an error for the window given if it is gone
    XSync(static_cast<Display*>(display_), False);
  }
  return lost_.load();
}

}  // namespace window
