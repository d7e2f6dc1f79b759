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
  return true;
}

}  // namespace window
