// lumivex-replay: the whole program with no window. Its keyboard and clock
// come from a script read from standard input before the program runs, and
// the screen is written to PNG files when the script asks.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "driver/lumivex.h"
#include "hosts/common/scripted.h"
#include "hosts/common/snapshot.h"
#include "hosts/replay/script.h"
#include "machine/host.h"

namespace {

// A snap directive: the screen as it is now, or the run ends with status 2.
void snap(const scripted::Step& d) {
  std::string err;
  if (!snapshot::write(d.file.c_str(), host::screen(), err)) {
    std::fprintf(stderr, "lumivex-replay: script line %ld: cannot write %s: %s\n", d.line,
                 script::quote(d.file).c_str(), err.c_str());
    host::quit(2);
  }
}

}  // namespace

namespace host {

void quit(int status) {
  std::fflush(stdout);
  std::exit(status);
}

}  // namespace host

// Standard input, up to one byte past the longest script, so that parse can
// say where a longer one crossed the bound. False with the system's reason
// when it cannot be read.
bool readscript(std::string& text, std::string& why) {
  text.clear();
  char buf[65536];
  while (text.size() <= script::maxscript) {
    const ssize_t n = ::read(0, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      why = std::strerror(errno);
      return false;
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  text.resize(script::maxscript + 1);
  return true;
}

int main() {
  // A notice to a standard error whose reader has gone must not end the run;
  // a file size limit makes a write fail (and say so) instead of ending it.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // The whole script is read and checked first, so a malformed one is
  // reported before anything is drawn.
  std::string text, why;
  if (!readscript(text, why)) {
    std::fprintf(stderr, "lumivex-replay: cannot read the script: %s\n", why.c_str());
    return 2;
  }
  scripted::Script sc;
  script::Error err;
  if (!script::parse(text, sc, err)) {
    std::fprintf(stderr, "lumivex-replay: script line %ld: %s\n", err.line, err.what.c_str());
    return 2;
  }
  scripted::load(std::move(sc), snap);
  return lumivex_run();
}
