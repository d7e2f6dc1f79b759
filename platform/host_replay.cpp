// The scripted host of lumivex-replay: no window; the keyboard and the clock
// come from a script read from standard input before the program runs, and the
// screen is written to PNG files when the script asks.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <iterator>
#include <string>

#include "platform/host.h"
#include "platform/png.h"
#include "platform/script.h"
#include "platform/vga.h"

namespace {

script::Script sc;
std::size_t next = 0;  // the next directive to carry out

// The script is read and checked before the program's entry runs, so a
// malformed one is reported before anything is drawn.
struct Load {
  Load() {
    std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    script::Error err;
    if (!script::parse(text, sc, err)) {
      std::fprintf(stderr, "lumivex-replay: script line %d: %s\n", err.line, err.what.c_str());
      std::exit(2);
    }
  }
} load;

// Carries out the next directive; ends the run when none is left.
void step() {
  if (next == sc.steps.size()) host::quit(0);
  const script::Directive& d = sc.steps[next++];
  switch (d.kind) {
    case script::Directive::idle:
      vga::idle = d.n;
      break;
    case script::Directive::keys:
      for (std::uint16_t k : d.k) vga::a.keys.push(k);
      break;
    case script::Directive::snap: {
      std::string err;
      if (!snap::writepng(d.file.c_str(), vga::a, err)) {
        std::fprintf(stderr, "lumivex-replay: script line %d: cannot write %s: %s\n", d.line,
                     d.file.c_str(), err.c_str());
        host::quit(2);
      }
      break;
    }
  }
}

}  // namespace

namespace host {

void modeset(std::int16_t) {}

void refill() { step(); }

void wait() {
  while (!vga::a.keys.n) {
    vga::idle = 0;
    step();
  }
  vga::idle = 0;
}

std::int32_t clock() {
  if (sc.time) return *sc.time;
  return static_cast<std::int32_t>(std::time(nullptr));
}

void quit(int status) {
  std::fflush(stdout);
  std::exit(status);
}

}  // namespace host
