// lumivex-replay: the whole program with no window. Its keyboard and clock
// come from a script read from standard input before the program runs, and
// the screen is written to PNG files when the script asks.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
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
    std::fprintf(stderr, "lumivex-replay: script line %d: cannot write %s: %s\n", d.line, d.file.c_str(),
                 err.c_str());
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

int main() {
  // The whole script is read and checked first, so a malformed one is
  // reported before anything is drawn.
  const std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  scripted::Script sc;
  script::Error err;
  if (!script::parse(text, sc, err)) {
    std::fprintf(stderr, "lumivex-replay: script line %d: %s\n", err.line, err.what.c_str());
    return 2;
  }
  scripted::load(std::move(sc), snap);
  return lumivex_run();
}
