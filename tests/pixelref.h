// A plain guard, for holding the real one to: every pixel keeps a past of
// its own (no states shared between pixels, no memo of decisions, no runs,
// no states joined again), the same rule decides what each shows
// (flash::Pixels' choose, blend and show), and the same region stage holds
// back what it must. What the real guard saves by sharing must never change
// what is shown.
#pragma once
#include <cstdint>
#include <vector>

#include "hosts/shared/flash/grid.h"
#include "hosts/shared/flash/pixels.h"
#include "hosts/shared/flash/regions.h"
#include "machine/frame.h"

namespace pixelref {

class Guard {
 public:
  // As flash::Guard::present: the frame as shown at t, gridw x gridh pixels
  // 0xFFRRGGBB in out.
  void present(const vga::Frame& f, double t, std::uint32_t* out) {
    using flash::Pixels;
    constexpr std::size_t n = static_cast<std::size_t>(flash::gridw) * flash::gridh;
    if (px_.empty()) {
      regions_.reset(flash::gridw, flash::gridh);
      px_.assign(n, Pixels::Past{});
      choice_.assign(n, Pixels::Choice{});
      q_.assign(n, flash::Quantities{});
      share_.assign(3 * n, flash::Regions::whole);
      moves_.assign(n, 0);
    }
    const auto now = static_cast<std::uint32_t>(static_cast<std::uint64_t>(t * 1e6));
    const std::uint32_t unit = regions_.unit();
    const bool twice = f.w * 2 == flash::gridw;
    flash::togrid(f, out);
    settled_ = true;
    for (std::size_t i = 0; i < n; ++i) {
      const Pixels::Past& p = px_[i];
      const std::uint32_t target = out[i] & 0xFFFFFFu;
      moves_[i] = target != p.shown;
      if (!moves_[i]) continue;
      choice_[i] = Pixels::choose(p, target, flash::light(target), now);
      q_[i] = flash::quantities(choice_[i].colour, unit);
      if (choice_[i].colour != target) settled_ = false;
      out[i] = 0xFF000000u | choice_[i].colour;
      if (choice_[i].colour != p.shown) regions_.change(i, p.q, q_[i]);
    }
    regionheld_ = 0;
    if (regions_.cooling(now) && regions_.limit(now, share_.data())) {
      for (std::size_t i = 0; i < n; ++i) {
        if (std::min({share_[i], share_[n + i], share_[2 * n + i]}) != flash::Regions::whole) ++regionheld_;
        const Pixels::Past& p = px_[i];
        if (!moves_[i] || choice_[i].colour == p.shown) continue;
        const std::uint32_t key = Pixels::shares(share_.data(), n, i, twice);
        if (key == 0x7FFFu) continue;
        Pixels::blend(p, choice_[i].colour, q_[i], key, now, unit, choice_[i], q_[i]);
        settled_ = false;
        out[i] = 0xFF000000u | choice_[i].colour;
        regions_.change(i, p.q, q_[i]);
      }
    }
    regions_.commit(now);
    for (std::size_t i = 0; i < n; ++i)
      if (moves_[i]) Pixels::show(px_[i], choice_[i], q_[i], now);
  }
  bool settled() const { return settled_; }
  std::size_t regionheld() const { return regionheld_; }

 private:
  std::vector<flash::Pixels::Past> px_;
  std::vector<flash::Pixels::Choice> choice_;
  std::vector<flash::Quantities> q_;
  std::vector<std::uint16_t> share_;
  std::vector<std::uint8_t> moves_;
  flash::Regions regions_;
  std::size_t regionheld_ = 0;
  bool settled_ = true;
};

}  // namespace pixelref
