/*
 * Passes each frame through the pixel stage and, when the regions call for it, through a second
 * pass that applies their shares. Both stages record the frame only after that, so their history
 * follows what out finally holds.
 */
#include "hosts/shared/flash/guard.h"

#include <algorithm>

namespace flash {

void Guard::present(const vga::Frame& f, double t, std::uint32_t* out) {
  constexpr std::size_t n = static_cast<std::size_t>(gridw) * gridh;
  if (!ready_) {
    regions_.reset(gridw, gridh);
    pixels_.reset(regions_.unit());
    share_.assign(3 * n, Regions::whole);
    ready_ = true;
  }
  // Microseconds, wrapping after about 71 minutes; the step through 64 bits makes the wrap well
  // defined.
  const auto now = static_cast<std::uint32_t>(static_cast<std::uint64_t>(t * 1e6));
  pixels_.propose(f, now, out, regions_);
  regionheld_ = 0;
  if (regions_.cooling(now) && regions_.limit(now, share_.data())) {
    pixels_.share(share_.data(), now, out, regions_);
    for (std::size_t i = 0; i < n; ++i)
      regionheld_ += std::min({share_[i], share_[n + i], share_[2 * n + i]}) != Regions::whole;
  }
  regions_.commit(now);
  pixels_.take(now);
  settled_ = pixels_.settled();
}

}  // namespace flash
