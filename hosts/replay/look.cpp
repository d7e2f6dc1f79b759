#include "hosts/replay/look.h"

#include <algorithm>
#include <cmath>

#include "hosts/shared/flash/light.h"

namespace present {

namespace {

struct Lab {
  double l, a, b;
};

// CIELAB of an sRGB colour, D65 white.
Lab lab(std::uint32_t rgb) {
  const flash::Lin c = flash::lin(rgb);
  const double x = (0.4124564 * c.r + 0.3575761 * c.g + 0.1804375 * c.b) / 0.95047;
  const double y = 0.2126729 * c.r + 0.7151522 * c.g + 0.0721750 * c.b;
  const double z = (0.0193339 * c.r + 0.1191920 * c.g + 0.9503041 * c.b) / 1.08883;
  auto f = [](double t) {
    constexpr double d = 6.0 / 29.0;
    return t > d * d * d ? std::cbrt(t) : t / (3 * d * d) + 4.0 / 29.0;
  };
  const double fx = f(x), fy = f(y), fz = f(z);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// The Lab of the colours looked up last: frames hold few colours.
const Lab& cached(std::uint32_t rgb) {
  struct Known {
    std::uint32_t rgb = 0xFFFFFFFF;
    Lab lab{};
  };
  static thread_local std::vector<Known> known(4096);
  Known& k = known[(rgb * 2654435761u) >> 20];
  if (k.rgb != rgb) k = {rgb, lab(rgb)};
  return k.lab;
}

}  // namespace

bool visiblyoff(std::uint32_t a, std::uint32_t b) {
  a &= 0xFFFFFF;
  b &= 0xFFFFFF;
  if (a == b) return false;
  const Lab p = cached(a), q = cached(b);
  const double dl = p.l - q.l, da = p.a - q.a, db = p.b - q.b;
  return dl * dl + da * da + db * db > 100;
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
      held_[i] = s == last_[i] && held_[i] > 0 ? held_[i] + 1 : 1;
      longest_ = std::max(longest_, held_[i]);
    } else {
      held_[i] = 0;
    }
    last_[i] = s;
  }
  off_ += off;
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
