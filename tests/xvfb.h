// An X server of a test suite's own, on a display number from a range of
// the run's: LUMIVEX_TEST_DISPLAYS=FIRST-LAST (by default 200-999), so that
// two runs on one machine, or a person's own servers, can be kept apart by
// giving each its own range. Each suite tries the numbers from a place of
// its own in the range (by its process id) and takes the first free one;
// Xvfb says on a pipe when it is ready, and the server never outlives the
// test.
#pragma once
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace xvfb {

// The range LUMIVEX_TEST_DISPLAYS names, or the default when it is unset
// or is no range of display numbers.
inline void range(int& first, int& last) {
  first = 200;
  last = 999;
  const char* v = std::getenv("LUMIVEX_TEST_DISPLAYS");
  int a = 0, b = 0;
  char end = 0;
  if (v && std::sscanf(v, "%d-%d%c", &a, &b, &end) == 2 && a >= 0 && b >= a && b < 65536 - 6000) {
    first = a;
    last = b;
  }
}

// A server on display n with screen (WIDTHxHEIGHTxDEPTH): its pid once it
// is ready, or 0 when n is taken or it could not start.
inline pid_t at(int n, const char* screen) {
  int fds[2];
  if (pipe(fds) != 0) return 0;
  const pid_t p = fork();
  if (p == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
    ::close(fds[0]);
    std::freopen("/dev/null", "w", stderr);
    const std::string display = ":" + std::to_string(n), fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
           nullptr);
    _exit(127);
  }
  ::close(fds[1]);
  std::string said;
  char ch;
  while (read(fds[0], &ch, 1) == 1 && ch != '\n') said += ch;
  ::close(fds[0]);
  if (p > 0 && !said.empty() && std::atoi(said.c_str()) == n) return p;
  if (p > 0) {  // the number was taken (its lock or its socket): the server has ended, or ends now
    kill(p, SIGKILL);
    waitpid(p, nullptr, 0);
  }
  return 0;
}

// A screen (1024 x 768 unless asked): the connection to it, its number and
// the server's pid; a null display (nothing running) if none could be
// started in the range.
inline Display* start(int& num, pid_t& pid, const char* screen = "1024x768x24") {
  int first = 0, last = 0;
  range(first, last);
  const int span = last - first + 1;
  // Windows come and go while the tree is walked; errors about them are
  // expected and must not end the test.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  for (int i = 0; i < span; ++i) {
    const int n = first + static_cast<int>((static_cast<unsigned>(getpid()) + static_cast<unsigned>(i)) % span);
    const pid_t p = at(n, screen);
    if (!p) continue;
    if (Display* d = XOpenDisplay((":" + std::to_string(n)).c_str())) {
      num = n;
      pid = p;
      return d;
    }
    kill(p, SIGKILL);
    waitpid(p, nullptr, 0);
  }
  return nullptr;
}

inline void stop(Display*& d, pid_t& pid) {
  if (d) XCloseDisplay(d);
  if (pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  d = nullptr;
  pid = 0;
}

}  // namespace xvfb
