// A limit for frames made safe once and then timed anew (a recording that
// shows some pixels' changes late, or skips frames): every pixel is followed
// as the meter follows it, on what is really shown, and a change that would
// complete a transition of a kind within a fifth of a second of the last one
// is refused: the pixel keeps its colour until it may. Refusing never adds a
// transition, so what passes the limit makes at most five transitions of a
// kind in any second, whatever the timing it was given. Times are
// microseconds.
//
// A recording can have a pixel's first colour count as a transition of
// both kinds: when it loops it shows that colour straight after its last,
// where it may complete one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hosts/shared/flash/light.h"
#include "hosts/shared/flash/track.h"

namespace flash {

class Limit {
 public:
  void reset(int w, int h);
  void firsttakesaplace(bool on) { firstplace_ = on; }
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
  struct Past {
    Track<double> lum, red;
    std::uint32_t lumat = 0, redat = 0;
  };
  const Light& lightof(std::uint32_t c);
  std::vector<Past> px_;
  struct Cached {
    std::uint32_t c = 0xFFFFFFFFu;
    Light l{};
  };
  std::vector<Cached> cache_;  // the light of recent colours, by a hash of them
  std::uint32_t latest_ = 0;
  bool any_ = false, firstplace_ = false;
};

}  // namespace flash
