// What happens when the X display fails the window: Xlib calls its error
// handlers on the thread that noticed (the window thread), and by default
// both print and call exit(), which would run the program's teardown from
// the window thread in the middle of its work, and lose a recording.
//
// - A request refused (BadWindow when another client destroys the window,
//   xdotool windowclose or a window manager's kill): lumivex says so on one
//   line and ends with status 1 the usual way, the recording finished.
// - The connection lost (the server ended, or killed the client): one line,
//   and the program ends with status 1 without waiting for the window thread,
//   which stays here, as no call into Xlib can return for it again; a
//   recording is finished first.
//
// Both are set before SDL opens the display: SDL keeps the handler it finds
// as the one its own calls on, and puts it back when it closes the display,
// whose last requests may still bring errors about a window already gone.
//
// Xlib's handlers are given no context: they reach the window host's
// exchange through the one pointer watchdisplay sets, before the window is
// made. It is cleared only when that exchange goes, after the window thread
// has been joined (a thread left behind keeps its state for good), so a
// handler called as SDL closes the display still finds it.
#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "hosts/window/exchange.h"
#include "hosts/window/window.h"

namespace window {

namespace {

Exchange* watched = nullptr;

int refused(Display* d, XErrorEvent* e) {
  if (!watched) return 0;
  if (!watched->said.exchange(true)) {
    char text[160] = "";
    XGetErrorText(d, e->error_code, text, sizeof text);
    // The window destroyed: BadWindow, or BadDrawable when the request that
    // finds it gone is a picture put into it (MIT-SHM's), whichever comes first.
    if (e->error_code == BadWindow || e->error_code == BadDrawable)
      std::fprintf(stderr, "lumivex: the window was destroyed from outside\n");
    else
      std::fprintf(stderr, "lumivex: the display refused a request: %s (request %d.%d)\n", text,
                   e->request_code, e->minor_code);
  }
  watched->displayfailed(false);
  return 0;
}

int lost(Display*) {
  if (!watched) ::_exit(1);
  if (!watched->said.exchange(true)) {
    static const char line[] = "lumivex: lost the connection to the display\n";
    ssize_t ignored = ::write(2, line, sizeof line - 1);
    (void)ignored;
  }
  watched->displayfailed(true);
  // Xlib ends the process if this returns; the program's thread ends it
  // first, the recording finished. Should it never come, end here.
  ::sleep(10);
  ::_exit(1);
}

}  // namespace

void watchdisplay(Exchange& x) {
  watched = &x;
  XSetErrorHandler(refused);
  XSetIOErrorHandler(lost);
}

void unwatchdisplay(const Exchange& x) {
  if (watched == &x) watched = nullptr;
}

}  // namespace window
