/*
 * Picks what a start shows: later starts get one line for 4 seconds whatever guarded says, the
 * first adds two lines on flashing and stays 10 seconds.
 */
#include "hosts/window/hint.h"

namespace window {

Hint starthint(bool first, bool guarded) {
  using namespace std::chrono_literals;
  if (!first) return {"F1: the keys", 4000ms};
  return {std::string("F1: the keys\n") +
              (guarded ? "A flash guard keeps flashing below the seizure limit\n"
                         "for photosensitive viewers (WCAG 2.3.1)"
                       : "The flash guard is off: flashes above the seizure\n"
                         "limit for photosensitive viewers may be shown"),
          10000ms};
}

}  // namespace window
