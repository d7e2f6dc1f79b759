// lumivex-term: the program in the terminal. Reads its settings, sets the
// terminal up, runs the program and puts the terminal back.
#include <sys/random.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "hosts/shared/streams/streams.h"
#include "hosts/terminal/host.h"
#include "program/driver/lumivex.h"

namespace {

int written() {
  std::string why;
  if (streams::flushed(stdout, why)) return 0;
  std::fprintf(stderr, "lumivex-term: cannot write to standard output: %s\n", why.c_str());
  return 1;
}

// 1 to 8, at random (the clock's nanoseconds where no randomness is to be had).
int anydisplay() {
  unsigned v = 0;
  if (getrandom(&v, sizeof v, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof v)) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    v = static_cast<unsigned>(ts.tv_nsec) ^ static_cast<unsigned>(ts.tv_sec);
  }
  return 1 + static_cast<int>(v % 8);
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  streams::guard();
  term::Settings settings;
  std::string err, argerr;
  const bool envok = term::fromenv(settings, err);
  const term::Action action = term::fromargs(argc, argv, settings, argerr);
  if (action == term::Action::help) {
    std::fputs(term::usage, stdout);
    return written();
  }
  if (action == term::Action::version) {
    std::printf("lumivex-term %s\n", LUMIVEX_VERSION);
    return written();
  }
  if (action == term::Action::bad || !envok) {
    std::fprintf(stderr, "lumivex-term: %s\nTry 'lumivex-term --help' for more information.\n",
                 streams::printable(action == term::Action::bad ? argerr : err).c_str());
    return 2;
  }
  if (!settings.colorsset) settings.colors = term::depthof(std::getenv("COLORTERM"), std::getenv("TERM"));
  // A screen saver shows a display straight away: one at random unless
  // --display says which.
  if (settings.display == 0 && settings.saver) settings.display = term::randomly;
  if (settings.display == term::randomly) settings.display = anydisplay();
  if (!settings.guard)
    std::fprintf(stderr, "lumivex-term: the flash guard is off: flashes above the safety limit for photosensitive "
                         "viewers may be shown\n");
  term::Host host;
  const term::tty::Opened o = host.open(settings, err);
  if (o != term::tty::Opened::ok) {
    std::fprintf(stderr, "lumivex-term: %s\n", streams::printable(err).c_str());
    return o == term::tty::Opened::notatty ? 2 : 1;
  }
  // The program's end, as every other, through the host's one way out.
  host.end(lumivex_run());
}
