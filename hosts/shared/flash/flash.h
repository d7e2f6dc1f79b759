// Flashing, measured and guarded, by the accessibility standard's rule for
// photosensitive seizures (WCAG 2.x success criterion 2.3.1): the rule's
// numbers (rule.h), the light of a colour (light.h), the transition rule
// (track.h), the screen grid (grid.h) and the meter (meter.h).
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "hosts/shared/flash/grid.h"
#include "hosts/shared/flash/light.h"
#include "hosts/shared/flash/meter.h"
#include "hosts/shared/flash/rule.h"
#include "hosts/shared/flash/track.h"

namespace flash {

// Whether a kind of transition may complete at now, with these times of its
// last ones (at most Past::most); and a transition of it completed at now.
// Defined with Past, below.
bool allowed(const std::uint32_t* times, int n, std::uint32_t now);
void record(std::uint32_t* times, std::uint8_t& n, std::uint32_t now);

// A pixel's past as the guard and the limit follow it: its two tracks, and
// the times (microseconds) of its last transitions of each kind, at most
// `most` of them.
struct Past {
  static constexpr int most = 5;  // transitions of one kind a pixel may complete in a second
  Track<double> lum, red;  // its relative luminance (general transitions) and red quantity (red transitions)
  // The times of its last general and red transitions, oldest first, and how many are kept.
  std::uint32_t lumtimes[most] = {}, redtimes[most] = {};
  std::uint8_t lumcount = 0, redcount = 0;
  // Whether a general / red transition may complete at now: fewer than
  // `most` of that kind in the second before.
  bool lumallowed(std::uint32_t now) const;
  bool redallowed(std::uint32_t now) const;
  // The pixel shows light l from now on, completing transitions tg and tr
  // (+1, -1 or 0, as general and red give them).
  void show(const Light& l, int tg, int tr, std::uint32_t now);
};

inline bool allowed(const std::uint32_t* times, int n, std::uint32_t now) {
  return n < Past::most || now - times[0] >= 1000000u;
}
inline void record(std::uint32_t* times, std::uint8_t& n, std::uint32_t now) {
  if (n < Past::most) {
    times[n++] = now;
    return;
  }
  for (int i = 1; i < Past::most; ++i) times[i - 1] = times[i];
  times[Past::most - 1] = now;
}
inline bool Past::lumallowed(std::uint32_t now) const { return allowed(lumtimes, lumcount, now); }
inline bool Past::redallowed(std::uint32_t now) const { return allowed(redtimes, redcount, now); }
inline void Past::show(const Light& l, int tg, int tr, std::uint32_t now) {
  if (tg) record(lumtimes, lumcount, now);
  if (tr) record(redtimes, redcount, now);
  commit(lum, l.lum, false, tg);
  commit(red, l.q, l.sat, tr);
}

// A limit for frames made safe once and then timed anew (a recording that
// shows some pixels' changes late, or skips frames): every pixel is followed
// as the meter follows it, on what is really shown, and a change that would
// complete a sixth transition of a kind within one second is refused: the
// pixel keeps its colour until the second has passed. Refusing never adds a
// transition, so what passes the limit flashes at most twice a second in any
// pixel, whatever the timing it was given. Times are microseconds.
//
// A pixel's first colour takes one of its five places too, as a
// transition would: a recording that loops shows it straight after its
// last, where it may complete one.
class Limit {
 public:
  void reset(int w, int h);
  // Whether pixel i may show colour c (0xRRGGBB) at time now.
  bool allows(std::size_t i, std::uint32_t c, std::uint32_t now);
  // Pixel i shows c from now on (its first colour too).
  void show(std::size_t i, std::uint32_t c, std::uint32_t now);
  // When the latest transition was completed, any pixel's (or a first
  // colour shown); whether there was one.
  bool latest(std::uint32_t& when) const {
    when = latest_;
    return any_;
  }

 private:
  const Light& lightof(std::uint32_t c);
  std::vector<Past> px_;
  struct Cached {
    std::uint32_t c = 0xFFFFFFFFu;
    Light l{};
  };
  std::vector<Cached> cache_;  // the light of recent colours, by a hash of them
  std::uint32_t latest_ = 0;
  bool any_ = false;
};

}  // namespace flash
