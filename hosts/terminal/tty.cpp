#include "hosts/terminal/tty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace term::tty {

namespace {

// What open found and made, for restore, which a signal handler may call.
volatile sig_atomic_t active = 0;
termios saved{};
int outfd = -1;
int sharedflags = -1;  // the flags of standard output's own description, when it had to be made non-blocking

constexpr char enter[] =
    "\x1b[?1049h"       // the alternate screen, the cursor saved
    "\x1b[?25l"         // the cursor hidden
    "\x1b[0m\x1b[2J"    // plain colours, all cleared
    "\x1b[?2026$p"      // is synchronized updating kept? (DECRQM)
    "\x1b[c";           // the attributes, which every terminal answers, after the rest
constexpr char leave[] =
    "\x18"              // cancels a sequence a frame was cut off in
    "\x1b[?2026l"       // a synchronized update ended
    "\x1b[0m"           // the colours reset
    "\x1b[?25h"         // the cursor shown
    "\x1b[?1049l";      // the screen as it was, the cursor where it was

// Writes all of b, waiting for the terminal up to ms milliseconds in all:
// safe in a signal handler.
void writeall(const char* b, std::size_t n, int ms) {
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  while (n > 0) {
    const ssize_t w = ::write(outfd, b, n);
    if (w > 0) {
      b += w;
      n -= static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno != EAGAIN && errno != EINTR) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (spent >= ms) return;
    pollfd p{outfd, POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(ms - spent));
  }
}

}  // namespace

Opened open(std::string& why) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    why = !isatty(STDIN_FILENO) ? "standard input is not a terminal" : "standard output is not a terminal";
    why += "; lumivex-term draws into a terminal and reads its keys there";
    return Opened::notatty;
  }
  if (tcgetattr(STDIN_FILENO, &saved) != 0) {
    why = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
    return Opened::failed;
  }
  // The terminal opened again is a description of its own, whose
  // non-blocking flag the shell never sees; failing that, standard output's
  // own, its flags put back at the end.
  const char* name = ttyname(STDOUT_FILENO);
  outfd = name ? ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
  if (outfd < 0 || !isatty(outfd)) {
    if (outfd >= 0) ::close(outfd);
    outfd = STDOUT_FILENO;
    sharedflags = fcntl(outfd, F_GETFL);
    if (sharedflags < 0 || fcntl(outfd, F_SETFL, sharedflags | O_NONBLOCK) != 0) {
      why = std::string("cannot write to the terminal without waiting: ") + std::strerror(errno);
      sharedflags = -1;
      return Opened::failed;
    }
  }
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
  raw.c_cc[VMIN] = 0;  // a read takes what is there and never waits
  raw.c_cc[VTIME] = 0;
  active = 1;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
    why = std::string("cannot set the terminal up: ") + std::strerror(errno);
    restore();
    return Opened::failed;
  }
  writeall(enter, sizeof enter - 1, 500);
  return Opened::ok;
}

void restore() {
  if (!active) return;
  active = 0;
  writeall(leave, sizeof leave - 1, 500);
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  if (sharedflags >= 0) fcntl(outfd, F_SETFL, sharedflags);
}

int in() { return STDIN_FILENO; }
int out() { return outfd; }

bool size(int& cols, int& rows) {
  winsize ws{};
  if (ioctl(outfd >= 0 ? outfd : STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0)
    return false;
  cols = ws.ws_col;
  rows = ws.ws_row;
  return true;
}

long put(const char* b, std::size_t n) {
  for (;;) {
    const ssize_t w = ::write(outfd, b, n);
    if (w >= 0) return w;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return 0;
    return -1;
  }
}

}  // namespace term::tty
