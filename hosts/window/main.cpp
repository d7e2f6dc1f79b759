// lumivex: the program in an SDL2 window. Reads its settings, opens the
// window, runs the program and closes the window again.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "program/driver/lumivex.h"
#include "hosts/shared/streams/streams.h"
#include "hosts/terminal/dispatch.h"
#include "hosts/window/folder.h"
#include "hosts/window/hack.h"
#include "hosts/window/remember.h"
#include "hosts/window/settings.h"
#include "hosts/window/sources.h"
#include "hosts/window/window.h"

namespace {

// The end of --help, --version, --settings and --forget: status 2 if it
// could not be written, as for lumivex-replay and lumivex-flash.
int written() {
  std::string why;
  if (streams::flushed(stdout, why)) return 0;
  std::fprintf(stderr, "lumivex: cannot write to standard output: %s\n", why.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // In a terminal: the terminal host's own program, before anything here.
  if (term::asked(argc, argv)) return term::handover(argv);
  // First: a message to a standard error whose reader has gone must not end
  // the program, and a closed standard stream is /dev/null, never a file
  // opened later; a file size limit makes a screenshot fail (and say so).
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  streams::guard();
  // The remembered choices, lumivex.conf, the environment, the command
  // line, each over the one before; --help and --version work whatever the
  // files and variables hold.
  window::Settings settings;
  std::vector<std::string> faults;
  std::string err;
  const window::Action action = window::gather(argc, argv, settings, faults, err);
  if (action == window::Action::help) {
    std::fputs(window::usage, stdout);
    std::fputs(term::usageline, stdout);
    return written();
  }
  if (action == window::Action::version) {
    std::printf("lumivex %s\n", LUMIVEX_VERSION);
    return written();
  }
  // A bad line of a file is said and left out; the run goes on with the rest.
  for (const auto& f : faults) std::fprintf(stderr, "lumivex: %s\n", streams::printable(f).c_str());
  if (action == window::Action::bad) {
    std::fprintf(stderr, "lumivex: %s\nTry 'lumivex --help' for more information.\n", streams::printable(err).c_str());
    return 2;
  }
  if (action == window::Action::settings) {
    std::fputs(window::listing(settings, window::picturesfolder(settings)).c_str(), stdout);
    return written();
  }
  if (action == window::Action::forget) {
    std::string said;
    const bool ok = window::remember::forget(window::remember::path(), said);
    std::fprintf(ok ? stdout : stderr, "lumivex: %s\n", streams::printable(said).c_str());
    return ok ? written() : 1;
  }
  // A screen saver shows a display straight away: one chosen from the clock
  // unless --display says which.
  if (settings.display == 0 && (settings.saver || settings.hack())) settings.display = window::randomly;
  if (settings.display == window::randomly) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    settings.display = window::randomdisplay(static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u +
                                             static_cast<std::uint64_t>(ts.tv_nsec));
  }
  // --root: the window XScreenSaver made for its hack, named in the
  // environment, else the root window itself (found once the display is open).
  if (settings.root) {
    const char* v = std::getenv("XSCREENSAVER_WINDOW");
    if (v && *v && !(settings.windowid = window::parsewindow(v))) {
      std::fprintf(stderr, "lumivex: XSCREENSAVER_WINDOW must be an X window's id, decimal or hex after 0x, "
                           "not '%s'\nTry 'lumivex --help' for more information.\n", streams::printable(v).c_str());
      return 2;
    }
  }
  if (settings.hack()) {
    std::string why;
    const int found = window::findhack(settings, why);
    if (found == 0) {
      std::fprintf(stderr, "lumivex: %s\nTry 'lumivex --help' for more information.\n", streams::printable(why).c_str());
      return 2;
    }
    if (found < 0) {
      std::fprintf(stderr, "lumivex: cannot open a window: %s\n", streams::printable(why).c_str());
      return 1;
    }
  }
  if (!settings.guard)
    std::fprintf(stderr, "lumivex: the flash guard is off: flashes above the safety limit for photosensitive "
                         "viewers may be shown\n");
  // Every signal that would end it ends it the usual way, a recording
  // finished first; one ignored when it starts (nohup's SIGHUP, a
  // background job's SIGINT) stays ignored.
  struct sigaction sa{};
  sa.sa_handler = window::onsignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM}) {
    struct sigaction was{};
    if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
  window::Host host;
  if (!host.open(settings, err)) {
    std::fprintf(stderr, "lumivex: cannot open a window: %s\n", streams::printable(err).c_str());
    return 1;
  }
  // The program's end, as every other, through the host's one way out.
  host.end(lumivex_run());
}
