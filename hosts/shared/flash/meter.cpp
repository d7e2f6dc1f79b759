#include "hosts/shared/flash/meter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "hosts/shared/screen/dac.h"

namespace flash {

// ---- The meter ----------------------------------------------------------------

Meter::Meter(int w, int h, int fps)
    : w_(w),
      h_(h),
      fps_(fps > 0 ? fps : 60),
      rw_(std::max(1, (w + 2) / 3)),
      rh_(std::max(1, (h + 2) / 3)),
      px_(std::max(0, w - rw_ + 1)),
      py_(std::max(0, h - rh_ + 1)),
      // 16 bits a pixel, and no region's sum above 2^31 - 1 (with a margin
      // for a white whose luminance rounds a hair above 1)
      unit_(std::min(65535.0, std::floor(2147483647.0 / (static_cast<double>(rw_) * rh_) / 1.01))) {
  const auto n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  for (Kind* k : {&general_, &red_}) {
    k->track.assign(n, Track<double>{});
    k->bits.assign((n + 63) / 64 * static_cast<std::size_t>(fps_), 0);
    k->count.assign(n, 0);
  }
  general_.out = &result_.general;
  red_.out = &result_.red;
  last_.assign(n, 0);
  sum_.assign(static_cast<std::size_t>(w + 1) * static_cast<std::size_t>(h + 1), 0);
  cols_.assign(static_cast<std::size_t>(w), Cell{0, 0, 0, 0, 0, 0, 0, 0});
  seen_.assign(1024, Seen{});
  px_values_.assign(n, Small{0, 0, 0, 0, 0, 0, 0, 0});
  const std::size_t np = positions();
  places_.assign(np, Place{});
  slots_.assign(static_cast<std::size_t>(fps_), Slot{});
}

void Meter::add(const vga::Frame& f) {
  const std::size_t n = static_cast<std::size_t>(f.w) * static_cast<std::size_t>(f.h);
  src_.resize(n);
  std::uint32_t pal[256];
  dac::palette(f.pal, pal);
  for (std::size_t i = 0; i < n; ++i) src_[i] = pal[f.px[i]];
  rgb_.resize(static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_));
  place(src_.data(), f.w, f.h, rgb_.data(), w_, h_);
  add(rgb_.data());
}

void Meter::add(const std::uint32_t* rgb) {
  const std::size_t n = last_.size(), words = (n + 63) / 64;
  const std::size_t row = static_cast<std::size_t>(frame_ % fps_) * words;  // this frame slot's bits
  // The transitions of a second ago leave the window.
  for (Kind* k : {&general_, &red_})
    for (std::size_t w = 0; w < words; ++w)
      for (std::uint64_t b = k->bits[row + w]; b; b &= b - 1) {
        --k->count[w * 64 + static_cast<std::size_t>(__builtin_ctzll(b))];
        k->dirty = true;
      }
  std::fill_n(general_.bits.begin() + static_cast<std::ptrdiff_t>(row), words, 0);
  std::fill_n(red_.bits.begin() + static_cast<std::ptrdiff_t>(row), words, 0);
  // The last colours looked up: frames hold few colours, most of them again and again.
  struct Known {
    std::uint32_t rgb = 0xFFFFFFFF;
    Light l;
  } seen[1024];
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t c = rgb[i] & 0xFFFFFF;
    if (c == last_[i] && frame_ > 0) continue;  // the same colour: no transition, nothing to follow
    last_[i] = c;
    Known& s = seen[(c ^ c >> 10 ^ c >> 20) & 1023];
    if (s.rgb != c) s = {c, light(c)};
    const Light& l = s.l;
    Track<double>& tg = general_.track[i];
    const int g = general(tg, l.lum, pixelsteps);
    commit(tg, l.lum, false, g);
    Track<double>& tr = red_.track[i];
    const int r = red(tr, l.q, l.sat, pixelsteps);
    commit(tr, l.q, l.sat, r);
    const std::uint64_t bit = std::uint64_t{1} << (i % 64);
    if (g) {
      general_.bits[row + i / 64] |= bit;
      ++general_.count[i];
      general_.dirty = true;
    }
    if (r) {
      red_.bits[row + i / 64] |= bit;
      ++red_.count[i];
      red_.dirty = true;
    }
  }
  // Where no count changed, this second's areas are the last one's.
  for (Kind* k : {&general_, &red_})
    if (k->dirty) finish(*k);
  values(rgb);
  regions();
  ++frame_;
  result_.frames = frame_;
}

void Meter::repeat(long n) {
  if (n <= 0) return;
  if (frame_ == 0) return;  // nothing added yet: there is no last frame
  const long each = std::min<long>(n, fps_);
  for (long k = 0; k < each; ++k) add(last_.data());
  frame_ += n - each;
  result_.frames = frame_;
}

// The worst region's share of pixels with at least this many flashes in the second.
double Meter::share(const Kind& k, int flashes) {
  const int rw = std::max(1, (w_ + 2) / 3), rh = std::max(1, (h_ + 2) / 3);
  const int stride = w_ + 1;
  const int want = 2 * flashes;  // transitions
  for (int y = 0; y < h_; ++y) {
    std::int32_t row = 0;
    const std::uint8_t* c = &k.count[static_cast<std::size_t>(y) * w_];
    std::int32_t* above = &sum_[static_cast<std::size_t>(y) * stride + 1];
    std::int32_t* here = &sum_[static_cast<std::size_t>(y + 1) * stride + 1];
    for (int x = 0; x < w_; ++x) {
      row += c[x] >= want;
      here[x] = above[x] + row;
    }
  }
  std::int32_t best = 0;
  for (int y = 0; y + rh <= h_; ++y) {
    const std::int32_t* top = &sum_[static_cast<std::size_t>(y) * stride];
    const std::int32_t* bottom = &sum_[static_cast<std::size_t>(y + rh) * stride];
    for (int x = 0; x + rw <= w_; ++x) best = std::max(best, bottom[x + rw] - bottom[x] - top[x + rw] + top[x]);
  }
  return best / (static_cast<double>(rw) * rh);
}

// This second's worst region: the share flashing more than three times, and
// the most flashes over more than a quarter of a region.
void Meter::finish(Kind& k) {
  k.dirty = false;
  const double four = share(k, 4);
  k.out->area = std::max(k.out->area, four);
  if (four > 0.25) {
    int rate = 4;
    while (share(k, rate + 1) > 0.25) ++rate;
    k.out->rate = std::max(k.out->rate, rate);
    return;
  }
  for (int rate = 3; rate > k.out->rate; --rate)
    if (share(k, rate) > 0.25) {
      k.out->rate = rate;
      return;
    }
}

// ---- The regions' means ---------------------------------------------------------

// Each pixel's values this frame, and which of the first two changed.
void Meter::values(const std::uint32_t* rgb) {
  std::vector<Seen>& seen = seen_;
  const double unit = unit_;
  auto fixed = [unit](double v) { return static_cast<std::uint16_t>(std::lround(v * unit)); };
  const std::size_t n = px_values_.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t c = rgb[i] & 0xFFFFFF;
    Seen& k = seen[(c ^ c >> 10 ^ c >> 20) & (seen.size() - 1)];
    if (k.rgb != c) {
      const Lin l = lin(c);
      const Light li = light(c);
      k.rgb = c;
      // IRIS's red quantity is the saturated reds' alone
      k.v = Small{fixed(li.lum), li.sat ? fixed(li.q / rule::redscale) : std::uint16_t{0}, fixed(l.r), fixed(l.g), fixed(l.b), 0, 0, 0};
    }
    Small& v = px_values_[i];
    const Small was = v;
    v = k.v;
    v[5] = was[0] != v[0];
    v[6] = was[1] != v[1];
  }
}

// IRIS's rule for one quantity at one position: whether this frame's sum
// completes a transition. entry holds the change of a second ago, and is
// given this frame's.
bool Meter::iris(Sum& k, std::int32_t& entry, std::uint32_t sum, std::uint32_t changed, double step, double dark) const {
  const std::uint32_t last = k.last;
  k.last = sum;
  if (frame_ == 0) {  // the first frame: a change of 0
    entry = 0;
    return false;
  }
  // The change of the mean counts when a quarter of the region changed.
  const std::uint64_t area = static_cast<std::uint64_t>(rw_) * static_cast<std::uint64_t>(rh_);
  const std::int32_t d = 4 * std::uint64_t{changed} >= area ? static_cast<std::int32_t>(static_cast<std::int64_t>(sum) - last) : 0;
  const std::int64_t before = k.acc;
  std::int64_t acc = before;
  if ((acc >= 0 && d >= 0) || (acc <= 0 && d <= 0)) {
    // One more change of the same sign; when the sum holds a second of
    // them, the oldest leaves.
    if (frame_ - static_cast<long>(k.start) >= fps_) acc -= entry;
    acc += d;
  } else {  // the sign turned: the sum starts again with this change
    acc = d;
    k.start = static_cast<std::uint32_t>(frame_);
  }
  entry = d;
  k.acc = acc;
  // A sum of the same sign that had already reached the step made its
  // transition then.
  const bool same = (before >= 0 && acc >= 0) || (before <= 0 && acc <= 0);
  if (same && static_cast<double>(std::llabs(before)) >= step) return false;
  return static_cast<double>(std::llabs(acc)) >= step && static_cast<double>(std::min(sum, last)) < dark;
}

// Every region position: IRIS's rule and the plain count, general and red,
// and each reading's transitions in the last second.
void Meter::regions() {
  const std::size_t slot = static_cast<std::size_t>(frame_ % fps_), np = positions();
  const std::size_t w = static_cast<std::size_t>(w_), rw = static_cast<std::size_t>(rw_);
  const double area = static_cast<double>(rw_) * rh_ * unit_;
  const double lumstepsum = rule::lumstep * area, darksum = rule::darkest * area, redstepsum = rule::redstep / rule::redscale * area;
  const double nodark = 2 * area;  // the darkness rule is luminance's alone
  // A slot is made when the first second reaches it: memory grows with
  // the run, up to a second's worth.
  Slot& sl = slots_[slot];
  if (sl.changes.empty()) {
    sl.changes.assign(2 * np, 0);
    sl.marks.assign(np, 0);
  }
  std::int32_t* window = sl.changes.data();
  std::uint8_t* marks = sl.marks.data();
  Region* outs[4] = {&result_.iris.general, &result_.iris.red, &result_.plain.general, &result_.plain.red};
  // Each region's sums, sliding: a column's sum over the region's rows, a
  // row of positions' sums over the region's columns. Sums wrap modulo
  // 2^32, which leaves every region's sum exact.
  Cell* col = cols_.data();
  const Small* v = px_values_.data();
  for (std::size_t x = 0; x < w; ++x) col[x] = Cell{0, 0, 0, 0, 0, 0, 0, 0};
  for (int y = 0; y < rh_; ++y)
    for (std::size_t x = 0; x < w; ++x) col[x] += __builtin_convertvector(v[static_cast<std::size_t>(y) * w + x], Cell);
  for (int y = 0; y < py_; ++y) {
    if (y > 0) {
      const Small* in = v + static_cast<std::size_t>(y + rh_ - 1) * w;
      const Small* out = v + static_cast<std::size_t>(y - 1) * w;
      for (std::size_t x = 0; x < w; ++x) col[x] += __builtin_convertvector(in[x], Cell) - __builtin_convertvector(out[x], Cell);
    }
    Cell sum = {0, 0, 0, 0, 0, 0, 0, 0};
    for (std::size_t x = 0; x < rw; ++x) sum += col[x];
    for (int x = 0; x < px_; ++x) {
      if (x > 0) sum += col[static_cast<std::size_t>(x) + rw - 1] - col[x - 1];
      const std::size_t p = static_cast<std::size_t>(y) * static_cast<std::size_t>(px_) + static_cast<std::size_t>(x);
      Place& pl = places_[p];
      unsigned mark = 0;
      mark |= iris(pl.lum, window[2 * p], sum[0], sum[5], lumstepsum, darksum) ? 1u : 0u;
      mark |= iris(pl.red, window[2 * p + 1], sum[1], sum[6], redstepsum, nodark) ? 2u : 0u;
      // The plain count: the region's mean luminance, and the red quantity
      // and saturation of its mean colour.
      const double mean = sum[0] / area;
      const int g = general(pl.g, mean, pixelsteps);
      commit(pl.g, mean, false, g);
      mark |= g ? 4u : 0u;
      const std::int64_t r = sum[2], all = std::int64_t{sum[2]} + sum[3] + sum[4];
      const double q = static_cast<double>(std::max<std::int64_t>(0, r - sum[3] - sum[4])) * rule::redscale / area;
      const bool sat = all > 0 && 5 * r >= 4 * all;
      const int rd = red(pl.r, q, sat, pixelsteps);
      commit(pl.r, q, sat, rd);
      mark |= rd ? 8u : 0u;
      // The transitions of a second ago leave the count, this frame's join it.
      const unsigned old = marks[p];
      marks[p] = static_cast<std::uint8_t>(mark);
      if ((old | mark) == 0) continue;
      for (int k = 0; k < 4; ++k) {
        std::uint16_t& c = pl.count[k];
        c = static_cast<std::uint16_t>(c - (old >> k & 1u) + (mark >> k & 1u));
        if (c > outs[k]->transitions) outs[k]->transitions = c;
      }
    }
  }
}

}  // namespace flash
