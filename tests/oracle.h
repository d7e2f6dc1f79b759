// An oracle of flashing, written for the tests from the rule's words with
// its numbers as they stand, sharing nothing with the meter or the guard:
// plain, slow and in double precision throughout.
//
// The rule (WCAG 2.3.1, as the meter reads it): no more than three general
// and three red flashes in any one second over more than a quarter of any
// region a third of the picture's width (rounded down or up) by a third of
// its height (rounded up). A flash is two transitions.
// - A pixel's general transition: its relative luminance moves by 0.1 or
//   more away from the extreme it reached since its last transition, the
//   darker of the two below 0.8. A red transition: its red quantity, (R - G
//   - B) x 320 of the linear channels (0 where negative), moves by more than
//   20 from that extreme, with a saturated red (R / (R + G + B) at least
//   0.8) at one end. Before the first transition, a move from the least or
//   the greatest value seen counts.
// - A region's mean is read two more ways. IRIS's: a frame's change of the
//   mean luminance, or of the mean of the red quantity of saturated reds
//   (others 0), counts only when at least a quarter of the region's pixels
//   changed it; changes of one sign add up over at most a second of frames
//   (a change of the other sign starts again); a transition when the sum
//   reaches 0.1 (luminance, the darker of the frame's and the last frame's
//   means below 0.8) or 20 (red), unless it had reached it the frame before
//   with the same sign. Plain: the mean luminance, and the red quantity of
//   the mean colour, counted as a pixel's are.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace oracle {

// An 8-bit sRGB value in linear light.
inline double linear(int v) {
  const double c = v / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

struct Light {
  double r, g, b;   // linear channels
  double lum;       // relative luminance
  double red;       // the red quantity, 0 where negative
  bool saturated;   // a saturated red
};

inline Light light(std::uint32_t rgb) {
  Light l;
  l.r = linear(static_cast<int>(rgb >> 16 & 255));
  l.g = linear(static_cast<int>(rgb >> 8 & 255));
  l.b = linear(static_cast<int>(rgb & 255));
  l.lum = 0.2126 * l.r + 0.7152 * l.g + 0.0722 * l.b;
  l.red = std::max(0.0, (l.r - l.g - l.b) * 320);
  l.saturated = l.r + l.g + l.b > 0 && l.r >= 0.8 * (l.r + l.g + l.b);
  return l;
}

// The red quantity and saturation of a colour given by its linear channels.
inline double redof(double r, double g, double b) { return std::max(0.0, (r - g - b) * 320); }
inline bool saturatedof(double r, double g, double b) { return r + g + b > 0 && r >= 0.8 * (r + g + b); }

// A first-in first-out list (a vector and the place of its first).
template <class T>
class Queue {
 public:
  bool empty() const { return head_ == items_.size(); }
  const T& front() const { return items_[head_]; }
  void push_back(const T& v) { items_.push_back(v); }
  void pop_front() {
    if (++head_ == items_.size()) clear();
    if (head_ > 64 && 2 * head_ > items_.size()) {  // what was taken off goes
      items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
  }
  void clear() {
    items_.clear();
    head_ = 0;
  }
  std::size_t size() const { return items_.size() - head_; }
  const T* begin() const { return items_.data() + head_; }
  const T* end() const { return items_.data() + items_.size(); }

 private:
  std::vector<T> items_;
  std::size_t head_ = 0;
};

// The peak-and-valley count of one quantity.
class Swing {
 public:
  explicit Swing(bool red) : red_(red) {}
  // This frame's value (and whether it is a saturated red): whether it
  // completes a transition.
  bool see(double v, bool sat) {
    if (!seen_) {
      seen_ = true;
      low_ = {v, sat};
      high_ = {v, sat};
      return false;
    }
    if (going_ == 0) {  // no transition yet: from the least or the greatest seen
      if (moves(low_, {v, sat}, +1)) return turn(+1, v, sat);
      if (moves(high_, {v, sat}, -1)) return turn(-1, v, sat);
      widen(low_, v, sat, -1);
      widen(high_, v, sat, +1);
      return false;
    }
    if (moves(far_, {v, sat}, -going_)) return turn(-going_, v, sat);
    widen(far_, v, sat, going_);  // the same way: the last transition goes on
    return false;
  }

 private:
  struct State {
    double v;
    bool sat;
  };
  // Whether going from `from` to `to` in direction dir (+1 up) is a transition.
  bool moves(const State& from, const State& to, int dir) const {
    const double by = dir > 0 ? to.v - from.v : from.v - to.v;
    if (red_) return by > 20 && (from.sat || to.sat);
    const double darker = dir > 0 ? from.v : to.v;
    return by >= 0.1 && darker < 0.8;
  }
  bool turn(int dir, double v, bool sat) {
    going_ = dir;
    far_ = {v, sat};
    return true;
  }
  // An extreme taken further in direction dir (a saturated red at the same
  // value counts as the extreme's).
  static void widen(State& s, double v, bool sat, int dir) {
    if (dir > 0 ? v > s.v : v < s.v) s = {v, sat};
    else if (v == s.v && sat) s.sat = true;
  }
  bool red_;
  bool seen_ = false;
  int going_ = 0;  // the way of the last transition
  State low_{}, high_{}, far_{};
};

// IRIS's sum of one mean's changes.
class Iris {
 public:
  Iris(double reach, bool darkness, int fps) : reach_(reach), darkness_(darkness), fps_(fps) {}
  // Frame t: the mean now and in the frame before, and whether a quarter
  // of the region changed: whether it completes a transition.
  bool see(long t, double now, double before, bool counted) {
    const double change = counted ? now - before : 0;
    const double last = sum_;  // the sum as it stood at the frame before
    if ((last > 0 && change < 0) || (last < 0 && change > 0)) run_.clear();  // the other sign starts again
    if (change != 0) run_.push_back({t, change});
    while (!run_.empty() && run_.front().t <= t - fps_) run_.pop_front();  // a second of frames at most
    sum_ = 0;
    for (const Change& c : run_) sum_ += c.d;
    const bool same = (last >= 0 && sum_ >= 0) || (last <= 0 && sum_ <= 0);
    if (same && std::abs(last) >= reach_) return false;  // reached already
    if (std::abs(sum_) < reach_) return false;
    return !darkness_ || std::min(now, before) < 0.8;
  }

 private:
  struct Change {
    long t;
    double d;
  };
  double reach_;
  bool darkness_;
  int fps_;
  Queue<Change> run_;  // the changes of this sign, of the last second
  double sum_ = 0;
};

// Transitions of the last second.
class Second {
 public:
  explicit Second(int fps) : fps_(fps) {}
  // One at t: how many in the second up to it.
  int add(long t) {
    times_.push_back(t);
    return at(t);
  }
  // How many in the second up to t.
  int at(long t) {
    while (!times_.empty() && times_.front() <= t - fps_) times_.pop_front();
    return static_cast<int>(times_.size());
  }

 private:
  int fps_;
  Queue<long> times_;
};

// Every reading, for regions of a third either way the width rounds; each
// the worst of the two.
struct Readings {
  int pixel[2] = {};       // the most transitions one pixel made in a second: general, red
  int rate[2] = {};        // the most flashes over more than a quarter of a region in a second
  double area[2] = {};     // the largest share of a region flashing more than three times in a second
  int iris[2] = {};        // the most transitions of a region's mean by IRIS's rule in a second
  int plain[2] = {};       // and by the plain count
  bool pass() const {
    return rate[0] <= 3 && rate[1] <= 3 && iris[0] <= 6 && iris[1] <= 6 && plain[0] <= 6 && plain[1] <= 6;
  }
};

class Meter {
 public:
  // Frames of w x h shown fps times a second; the per-pixel reading too,
  // unless pixels is false.
  Meter(int w, int h, int fps, bool pixels = true)
      : w_(w), h_(h), fps_(fps), tall_(std::max(1, (h + 2) / 3)), perpixel_(pixels) {
    wide_[0] = std::max(1, w / 3);
    wide_[1] = std::max(1, (w + 2) / 3);
    for (int k = 0; k < 2; ++k) {
      swings_[k].assign(static_cast<std::size_t>(w) * h, Swing(k == 1));
      pixelsecond_[k].assign(static_cast<std::size_t>(w) * h, Second(fps));
    }
    for (int s = 0; s < 2; ++s) {
      const std::size_t n = static_cast<std::size_t>(across(s)) * down();
      Size& z = sizes_[s];
      for (int k = 0; k < 2; ++k) {
        z.iris[k].assign(n, Iris(k == 0 ? 0.1 : 20, k == 0, fps));
        z.plain[k].assign(n, Swing(k == 1));
        z.irissecond[k].assign(n, Second(fps));
        z.plainsecond[k].assign(n, Second(fps));
      }
      z.lastlum.assign(n, 0);
      z.lastred.assign(n, 0);
    }
  }

  void add(const std::uint32_t* rgb) {
    const std::size_t n = static_cast<std::size_t>(w_) * h_;
    std::vector<Light> now(n);
    for (std::size_t i = 0; i < n; ++i) now[i] = lightof(rgb[i] & 0xFFFFFF);
    if (perpixel_) eachpixel(now);
    // Each region's mean.
    std::vector<double> lum(n), iris(n), r(n), g(n), b(n), lumchanged(n), redchanged(n);
    for (std::size_t i = 0; i < n; ++i) {
      lum[i] = now[i].lum;
      iris[i] = now[i].saturated ? now[i].red : 0;
      r[i] = now[i].r;
      g[i] = now[i].g;
      b[i] = now[i].b;
      if (!last_.empty()) {
        lumchanged[i] = now[i].lum != last_[i].lum;
        redchanged[i] = (now[i].saturated ? now[i].red : 0) != (last_[i].saturated ? last_[i].red : 0);
      }
    }
    const Table L(lum, w_, h_), I(iris, w_, h_), R(r, w_, h_), G(g, w_, h_), B(b, w_, h_), CL(lumchanged, w_, h_),
        CR(redchanged, w_, h_);
    for (int s = 0; s < 2; ++s) {
      Size& z = sizes_[s];
      const double area = static_cast<double>(wide_[s]) * tall_;
      for (int y = 0; y < down(); ++y)
        for (int x = 0; x < across(s); ++x) {
          const std::size_t p = static_cast<std::size_t>(y) * across(s) + x;
          auto mean = [&](const Table& t) { return t.box(x, y, wide_[s], tall_) / area; };
          const double ml = mean(L), mi = mean(I), mr = mean(R), mg = mean(G), mb = mean(B);
          // (the most in a second is reached as one is made)
          if (t_ > 0) {
            // at least a quarter of the region's pixels changed
            const bool cl = CL.box(x, y, wide_[s], tall_) >= area / 4, cr = CR.box(x, y, wide_[s], tall_) >= area / 4;
            if (z.iris[0][p].see(t_, ml, z.lastlum[p], cl)) out_.iris[0] = std::max(out_.iris[0], z.irissecond[0][p].add(t_));
            if (z.iris[1][p].see(t_, mi, z.lastred[p], cr)) out_.iris[1] = std::max(out_.iris[1], z.irissecond[1][p].add(t_));
          }
          z.lastlum[p] = ml;
          z.lastred[p] = mi;
          if (z.plain[0][p].see(ml, false)) out_.plain[0] = std::max(out_.plain[0], z.plainsecond[0][p].add(t_));
          if (z.plain[1][p].see(redof(mr, mg, mb), saturatedof(mr, mg, mb)))
            out_.plain[1] = std::max(out_.plain[1], z.plainsecond[1][p].add(t_));
        }
    }
    last_ = now;
    ++t_;
  }

  const Readings& readings() const { return out_; }

 private:
  // Sums of a picture's values over any box (a summed-area table).
  class Table {
   public:
    Table(const std::vector<double>& v, int w, int h) : w_(w), s_(static_cast<std::size_t>(w + 1) * (h + 1), 0) {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          at(x + 1, y + 1) = v[static_cast<std::size_t>(y) * w + x] + at(x, y + 1) + at(x + 1, y) - at(x, y);
    }
    double box(int x, int y, int bw, int bh) const { return at(x + bw, y + bh) - at(x, y + bh) - at(x + bw, y) + at(x, y); }

   private:
    double& at(int x, int y) { return s_[static_cast<std::size_t>(y) * (w_ + 1) + x]; }
    double at(int x, int y) const { return s_[static_cast<std::size_t>(y) * (w_ + 1) + x]; }
    int w_;
    std::vector<double> s_;
  };
  struct Size {
    std::vector<Iris> iris[2];
    std::vector<Swing> plain[2];
    std::vector<Second> irissecond[2], plainsecond[2];
    std::vector<double> lastlum, lastred;
  };
  int across(int s) const { return std::max(0, w_ - wide_[s] + 1); }

  void eachpixel(const std::vector<Light>& now) {
    const std::size_t n = now.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (swings_[0][i].see(now[i].lum, false)) out_.pixel[0] = std::max(out_.pixel[0], pixelsecond_[0][i].add(t_));
      if (swings_[1][i].see(now[i].red, now[i].saturated)) out_.pixel[1] = std::max(out_.pixel[1], pixelsecond_[1][i].add(t_));
    }
    std::vector<int> counts[2];
    for (int k = 0; k < 2; ++k) {
      counts[k].resize(n);
      for (std::size_t i = 0; i < n; ++i) counts[k][i] = pixelsecond_[k][i].at(t_);
    }
    for (int s = 0; s < 2; ++s) pixelregions(s, counts);
  }
  int down() const { return std::max(0, h_ - tall_ + 1); }

  // The per-pixel reading of this second for regions of size s.
  void pixelregions(int s, const std::vector<int> (&counts)[2]) {
    const double area = static_cast<double>(wide_[s]) * tall_;
    for (int k = 0; k < 2; ++k) {
      // the share of a region with more than three flashes (eight transitions)
      auto most = [&](int atleast) {
        std::vector<double> marked(counts[k].size());
        for (std::size_t i = 0; i < marked.size(); ++i) marked[i] = counts[k][i] >= atleast;
        const Table t(marked, w_, h_);
        double best = 0;
        for (int y = 0; y < down(); ++y)
          for (int x = 0; x < across(s); ++x) best = std::max(best, t.box(x, y, wide_[s], tall_));
        return best / area;
      };
      out_.area[k] = std::max(out_.area[k], most(8));
      for (int f = 1; most(2 * f) > 0.25; ++f) out_.rate[k] = std::max(out_.rate[k], f);
    }
  }

  const Light& lightof(std::uint32_t c) {
    auto it = lights_.find(c);
    if (it == lights_.end()) it = lights_.emplace(c, light(c)).first;
    return it->second;
  }

  int w_, h_, fps_, tall_, wide_[2];
  bool perpixel_;
  long t_ = 0;
  std::vector<Swing> swings_[2];
  std::vector<Second> pixelsecond_[2];
  Size sizes_[2];
  std::vector<Light> last_;
  std::unordered_map<std::uint32_t, Light> lights_;
  Readings out_;
};

}  // namespace oracle
