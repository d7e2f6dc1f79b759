// An X server of a test suite's own: Xvfb picks a free display number
// itself and tells it on a pipe, so suites running side by side never share
// a server, and it never outlives the test.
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

// A 1024 x 768 screen: the connection to it, its number and the server's
// pid; a null display (nothing running) if it could not be started.
inline Display* start(int& num, pid_t& pid) {
  int fds[2];
  if (pipe(fds) != 0) return nullptr;
  const pid_t p = fork();
  if (p == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
    ::close(fds[0]);
    std::freopen("/dev/null", "w", stderr);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", nullptr);
    _exit(127);
  }
  ::close(fds[1]);
  std::string said;
  char ch;
  while (read(fds[0], &ch, 1) == 1 && ch != '\n') said += ch;
  ::close(fds[0]);
  // Windows come and go while the tree is walked; errors about them are
  // expected and must not end the test.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Display* d = said.empty() ? nullptr : XOpenDisplay((":" + said).c_str());
  if (d) {
    num = std::atoi(said.c_str());
    pid = p;
  } else {
    kill(p, SIGKILL);
    waitpid(p, nullptr, 0);
  }
  return d;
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
