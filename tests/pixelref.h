// A plain guard, for holding the real one to: every pixel keeps a past of
// its own (no states shared between pixels, no memo of decisions, no
// indexed palette), the same rule decides what each shows, and the same
// region stage holds back what it must. What the real guard saves by
// sharing must never change what is shown.
#pragma once
#include <cstdint>
#include <vector>

#include "hosts/shared/flash/flash.h"
#include "hosts/shared/flash/guard.h"
#include "hosts/shared/flash/regions.h"
#include "machine/frame.h"

namespace pixelref {

class Guard {
 public:
  // As flash::Guard::present: the frame as shown at t, gridw x gridh pixels
  // 0xFFRRGGBB in out.
  void present(const vga::Frame& f, double t, std::uint32_t* out) {
    constexpr std::size_t n = static_cast<std::size_t>(flash::gridw) * flash::gridh;
    if (px_.empty()) {
      px_.assign(n, flash::Guard::Pixel{});
      shown_.assign(n, 0xFFFFFFFFu);  // nothing shown yet: every pixel changes
      target_.assign(n, 0);
      decision_.assign(n, flash::Guard::Decision{});
      changed_.assign(n, 0);
      held_.assign(n, 0);
      regions_.reset(flash::gridw, flash::gridh);
    }
    const auto now = static_cast<std::uint32_t>(static_cast<std::uint64_t>(t * 1e6));
    flash::togrid(f, target_.data());
    bool shortof = false;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t target = target_[i] & 0xFFFFFFu;
      changed_[i] = target != shown_[i];
      if (!changed_[i]) {
        out[i] = 0xFF000000u | target;
        continue;
      }
      flash::Guard::decide(px_[i], target, flash::light(target), now, decision_[i]);
      out[i] = 0xFF000000u | decision_[i].shown;
      shortof |= decision_[i].shown != target;
    }
    const std::size_t held = regionheld_ = regions_.limit(out, now, held_.data());
    for (std::size_t i = 0; i < n; ++i) {
      if (held_[i]) {
        held_[i] = 0;
        continue;
      }
      if (!changed_[i]) continue;
      flash::Guard::apply(px_[i], decision_[i], now);
      shown_[i] = out[i] & 0xFFFFFFu;
    }
    regions_.commit(now);
    settled_ = !shortof && held == 0;
  }
  bool settled() const { return settled_; }
  std::size_t regionheld() const { return regionheld_; }

 private:
  std::vector<flash::Guard::Pixel> px_;
  std::vector<std::uint32_t> shown_, target_;
  std::vector<flash::Guard::Decision> decision_;
  std::vector<std::uint8_t> changed_, held_;
  flash::Regions regions_;
  bool settled_ = true;
  std::size_t regionheld_ = 0;
};

}  // namespace pixelref
