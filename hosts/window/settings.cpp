#include "hosts/window/settings.h"

#include <cstdlib>
#include <cstring>

#include "hosts/window/pacing.h"

namespace window {

bool fromenv(Settings& s, std::string& err) {
  if (const char* v = std::getenv("LUMIVEX_SPEED")) {
    const std::int64_t n = parsespeed(v);
    if (n < 0) {
      err = "LUMIVEX_SPEED must be a number from 1 to 1000000000 or max";
      return false;
    }
    s.speed = n;
  }
  auto on = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v && std::strcmp(v, "0") != 0;
  };
  s.windowed = on("LUMIVEX_WINDOW");
  s.stats = on("LUMIVEX_STATS");
  if (const char* v = std::getenv("LUMIVEX_FLASH_GUARD")) {
    if (std::strcmp(v, "0") == 0) {
      s.guard = false;
    } else if (*v && std::strcmp(v, "1") != 0) {
      err = "LUMIVEX_FLASH_GUARD must be 1 (on) or 0 (off)";
      return false;
    }
  }
  return true;
}

bool fromargs(int argc, const char* const* argv, Settings& s, std::string& err) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--flash-guard=on") == 0) {
      s.guard = true;
    } else if (std::strcmp(argv[i], "--flash-guard=off") == 0) {
      s.guard = false;
    } else {
      err = std::string("unknown option ") + argv[i] + " (accepted: --flash-guard=on, --flash-guard=off)";
      return false;
    }
  }
  return true;
}

}  // namespace window
