/*
 * Compares shown and model frames pixel by pixel, ignoring the top byte. Look::add sorts each
 * pixel into exact, visibly off or neither and updates running totals; looks turns those into
 * shares and seconds.
 */
#include "hosts/replay/look.h"

#include <algorithm>

#include "hosts/shared/flash/lab.h"

namespace present {

namespace {

// The CIELAB of the colours looked up last: frames hold few colours.
const flash::Lab& cached(std::uint32_t rgb) {
  struct Known {
    // No masked colour equals this, so an unused slot never matches.
    std::uint32_t rgb = 0xFFFFFFFF;
    flash::Lab lab{};
  };
  static thread_local std::vector<Known> known(4096);
  // The product wraps at 32 bits; its top 12 bits index the 4096 slots.
  Known& k = known[(rgb * 2654435761u) >> 20];
  if (k.rgb != rgb) k = {rgb, flash::lab(rgb)};
  return k.lab;
}

}  // namespace

bool visiblyoff(std::uint32_t a, std::uint32_t b) {
  a &= 0xFFFFFF;
  b &= 0xFFFFFF;
  if (a == b) return false;
  // Copies, not references: the second lookup may overwrite the first's slot.
  const flash::Lab p = cached(a), q = cached(b);
  return flash::distance2(p, q) > 100;
}

Look::Look(std::size_t n, int hz) : n_(n), hz_(hz > 0 ? hz : 60), last_(n, 0xFFFFFFFF), held_(n, 0) {}

void Look::add(const std::uint32_t* shown, const std::uint32_t* model) {
  std::size_t off = 0;
  for (std::size_t i = 0; i < n_; ++i) {
    const std::uint32_t s = shown[i] & 0xFFFFFF, m = model[i] & 0xFFFFFF;
    if (s == m) {
      ++exact_;
      held_[i] = 0;
    } else if (visiblyoff(s, m)) {
      ++off;
      // A new colour restarts the count even if still off: 1, 2, 3, then 1.
      held_[i] = s == last_[i] && held_[i] > 0 ? held_[i] + 1 : 1;
      longest_ = std::max(longest_, held_[i]);
    } else {
      held_[i] = 0;
    }
    last_[i] = s;
  }
  off_ += off;
  // Strictly more than a tenth: of 50 pixels, 6 count, 5 don't.
  if (10 * off > n_) ++offframes_;
  ++frames_;
}

Looks Look::looks() const {
  Looks l;
  const double all = static_cast<double>(frames_) * static_cast<double>(n_);
  if (all > 0) {
    l.exact = static_cast<double>(exact_) / all;
    l.off = static_cast<double>(off_) / all;
  }
  l.held = static_cast<double>(longest_) / hz_;
  l.offframes = offframes_;
  return l;
}

}  // namespace present
