// A plain reference of the region readings, written for the tests apart from
// the guard's own: every region's mean worked out afresh in double
// precision from a summed-area table each frame, each reading followed as
// its rule says, with no fixed point, no shared state and nothing skipped.
// Slow, and clear.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "hosts/shared/flash/flash.h"

namespace regionref {

struct Counts {
  int most[4] = {};  // the most transitions in one second of any region: plain lum, plain red, accumulated lum, red
  bool pass() const { return std::all_of(most, most + 4, [](int m) { return m <= 6; }); }
};

class Meter {
 public:
  Meter(int w, int h, int fps)
      : w_(w), h_(h), fps_(fps), rw_((w + 2) / 3), rh_((h + 2) / 3), nx_(w - rw_ + 1), ny_(h - rh_ + 1),
        regs_(static_cast<std::size_t>(nx_) * ny_) {
    for (Reg& e : regs_) {
      e.al.window.assign(static_cast<std::size_t>(fps), 0);
      e.ar.window.assign(static_cast<std::size_t>(fps), 0);
      for (auto& t : e.times) t.assign(static_cast<std::size_t>(fps), 0);
    }
  }

  void add(const std::uint32_t* rgb) {
    const std::size_t n = static_cast<std::size_t>(w_) * h_;
    std::vector<double> lum(n), iris(n), r(n), g(n), b(n), cl(n), cr(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t c = rgb[i] & 0xFFFFFF;
      const flash::Light l = flash::light(c);
      lum[i] = l.lum;
      iris[i] = l.sat ? l.q : 0;
      r[i] = flash::linear(static_cast<std::uint8_t>(c >> 16));
      g[i] = flash::linear(static_cast<std::uint8_t>(c >> 8));
      b[i] = flash::linear(static_cast<std::uint8_t>(c));
      if (!last_.empty()) {
        cl[i] = lum[i] != lastlum_[i];
        cr[i] = iris[i] != lastiris_[i];
      }
    }
    const auto L = sat(lum), I = sat(iris), R = sat(r), G = sat(g), B = sat(b), CL = sat(cl), CR = sat(cr);
    const double area = static_cast<double>(rw_) * rh_;
    for (int y = 0; y < ny_; ++y)
      for (int x = 0; x < nx_; ++x) {
        Reg& e = regs_[static_cast<std::size_t>(y) * nx_ + x];
        const double ml = box(L, x, y) / area, mi = box(I, x, y) / area;
        const double mr = box(R, x, y) / area, mg = box(G, x, y) / area, mb = box(B, x, y) / area;
        const double q = std::max(0.0, (mr - mg - mb) * 320), sum = mr + mg + mb;
        const bool s = sum > 0 && mr >= 0.8 * sum;
        int t[4] = {};
        t[0] = flash::general(e.plum, ml, flash::pixelsteps) != 0;
        flash::commit(e.plum, ml, false, flash::general(e.plum, ml, flash::pixelsteps));
        const int tr = flash::red(e.pred, q, s, flash::pixelsteps);
        t[1] = tr != 0;
        flash::commit(e.pred, q, s, tr);
        if (frame_ > 0) {
          t[2] = accumulate(e.al, e.lastl, ml, box(CL, x, y) * 4 >= area, 0.1, true);
          t[3] = accumulate(e.ar, e.lasti, mi, box(CR, x, y) * 4 >= area, 20, false);
        }
        e.lastl = ml;
        e.lasti = mi;
        const std::size_t slot = static_cast<std::size_t>(frame_ % fps_);
        for (int k = 0; k < 4; ++k) {
          e.count[k] += t[k] - e.times[k][slot];  // the frame of a second ago leaves
          e.times[k][slot] = static_cast<std::uint8_t>(t[k]);
          out_.most[k] = std::max(out_.most[k], e.count[k]);
        }
      }
    last_.assign(rgb, rgb + n);
    lastlum_ = lum;
    lastiris_ = iris;
    ++frame_;
  }
  const Counts& counts() const { return out_; }

 private:
  struct Acc {
    std::vector<float> window;  // a ring of the run's last changes
    int start = 0, size = 0;
    double sum = 0;
  };
  struct Reg {
    flash::Track<double> plum, pred;
    Acc al, ar;
    double lastl = 0, lasti = 0;
    std::vector<std::uint8_t> times[4];
    int count[4] = {};
  };
  static bool same(double a, double b) { return (a <= 0 && b <= 0) || (a >= 0 && b >= 0); }
  // One frame of an accumulated reading: the mean's change (if enough of the
  // region changed) added to the run of one sign, at most fps of them.
  int accumulate(Acc& a, double last, double now, bool counted, double reach, bool dark) {
    const double d = counted ? now - last : 0;
    const double before = a.sum;
    if (same(a.sum, d)) {
      if (a.size >= fps_) {
        a.sum -= a.window[static_cast<std::size_t>(a.start)];
        a.start = (a.start + 1) % fps_;
        --a.size;
      }
      a.window[static_cast<std::size_t>((a.start + a.size) % fps_)] = static_cast<float>(d);
      ++a.size;
      a.sum += static_cast<float>(d);
    } else {
      a.start = 0;
      a.size = 1;
      a.window[0] = static_cast<float>(d);
      a.sum = static_cast<float>(d);
    }
    if (same(before, a.sum) && std::abs(before) >= reach) return 0;
    if (std::abs(a.sum) < reach) return 0;
    if (dark && std::min(last, now) >= 0.8) return 0;
    return 1;
  }
  std::vector<double> sat(const std::vector<double>& v) const {
    std::vector<double> s(static_cast<std::size_t>(w_ + 1) * (h_ + 1), 0);
    for (int y = 0; y < h_; ++y) {
      double row = 0;
      for (int x = 0; x < w_; ++x) {
        row += v[static_cast<std::size_t>(y) * w_ + x];
        s[static_cast<std::size_t>(y + 1) * (w_ + 1) + x + 1] = s[static_cast<std::size_t>(y) * (w_ + 1) + x + 1] + row;
      }
    }
    return s;
  }
  double box(const std::vector<double>& s, int x, int y) const {
    const int W = w_ + 1;
    return s[static_cast<std::size_t>(y + rh_) * W + x + rw_] - s[static_cast<std::size_t>(y) * W + x + rw_] -
           s[static_cast<std::size_t>(y + rh_) * W + x] + s[static_cast<std::size_t>(y) * W + x];
  }
  int w_, h_, fps_, rw_, rh_, nx_, ny_;
  std::vector<Reg> regs_;
  std::vector<std::uint32_t> last_;
  std::vector<double> lastlum_, lastiris_;
  long frame_ = 0;
  Counts out_;
};

}  // namespace regionref
