// What happens when the X display goes away under the window (the server
// ends, or the window's connection is killed from outside): Xlib calls its
// I/O error handler on whichever thread noticed, and by default that calls
// exit(), running the program's teardown from the window thread in the
// middle of its work. Instead lumivex says so on one line and ends at once,
// with status 1, as it does when no display can be opened.
#include <X11/Xlib.h>
#include <unistd.h>

#include "hosts/window/window.h"

namespace window {

namespace {
int lost(Display*) {
  static const char said[] = "lumivex: lost the connection to the display\n";
  ssize_t ignored = ::write(2, said, sizeof said - 1);
  (void)ignored;
  ::_exit(1);
}
}  // namespace

void watchdisplay() { XSetIOErrorHandler(lost); }

}  // namespace window
