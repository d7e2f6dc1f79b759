// The window a window benchmark measures: opened as lumivex opens it from
// the environment (LUMIVEX_SPEED, LUMIVEX_WINDOW ...), without the hint of
// the start, so that nothing is over the picture but what is measured.
#pragma once
#include <cstdio>
#include <string>

#include "hosts/window/settings.h"
#include "hosts/window/window.h"

namespace bench {

// False, said on standard error under the benchmark's name, when it cannot.
inline bool openwindow(window::Host& win, const char* name) {
  window::Settings settings;
  settings.hint = false;
  std::string err;
  if (window::fromenv(settings, err) && win.open(settings, err)) return true;
  std::fprintf(stderr, "%s: %s\n", name, err.c_str());
  return false;
}

}  // namespace bench
