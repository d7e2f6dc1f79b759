#include "hosts/shared/flash/meter/means.h"

#include <algorithm>

namespace flash::meter {

namespace {

// One frame of IRIS's rule on a sum of changes: d is this frame's change (0
// when under a quarter of the region changed), gone the change of a second
// ago if the run it was made in is still open. Changes of one sign (0 goes
// with either) add up; one of the other sign starts the sum again, at t. A
// transition when the sum reaches step, unless the sum before had the same
// sign and had reached it already.
inline bool iris(std::int64_t& acc, std::uint32_t& start, std::int64_t d, std::int64_t gone, std::uint32_t t,
                 std::int64_t step) {
  const std::int64_t before = acc;
  if ((before >= 0 && d >= 0) || (before <= 0 && d <= 0)) {
    acc = before - gone + d;
  } else {
    acc = d;
    start = t;
  }
  const bool same = (before >= 0 && acc >= 0) || (before <= 0 && acc <= 0);
  if (same && (before < 0 ? -before : before) >= step) return false;
  return (acc < 0 ? -acc : acc) >= step;
}

// The red quantity of a region's mean colour, in its sums' units (R - G - B,
// 0 where negative), and whether the mean is a saturated red.
inline std::int64_t redof(std::int64_t r, std::int64_t g, std::int64_t b) { return std::max<std::int64_t>(0, r - g - b); }
inline bool saturated(std::int64_t r, std::int64_t g, std::int64_t b) {
  const std::int64_t all = r + g + b;
  constexpr Fraction s = fraction(rule::saturation);
  static_assert(s.den > 0, "the saturation as a fraction");
  return all > 0 && s.den * r >= s.num * all;  // R / (R + G + B) >= 0.8
}

}  // namespace

void Layer::reset(int w, int h, int rw, int rh, int unit, int fps, int recent) {
  w_ = w;
  h_ = h;
  rw_ = rw;
  rh_ = rh;
  px_ = std::max(0, w - rw + 1);
  py_ = std::max(0, h - rh + 1);
  fps_ = std::max(1, fps);
  kept_ = std::clamp(recent, 1, fps_);
  area_ = static_cast<std::int64_t>(rw) * rh;
  const std::int64_t n = area_ * unit;  // a sum's units for a mean of 1
  steps_ = regionsteps(n);
  irisredstep_ = (n * redfraction.num + redfraction.den - 1) / redfraction.den;  // 20 of 320, reached: n / 16 up
  const std::size_t np = static_cast<std::size_t>(px_) * static_cast<std::size_t>(py_);
  sums_.assign(np, Four{});
  lumacc_.assign(np, 0);
  redacc_.assign(np, 0);
  lumstart_.assign(np, 0);
  redstart_.assign(np, 0);
  general_.assign(np, Track<std::int64_t>{});
  red_.assign(np, Track<std::int64_t>{});
  count_.assign(np, Count{});
  marks_.assign(static_cast<std::size_t>(fps_) + 1, Marks{});
  recent_.assign(static_cast<std::size_t>(kept_) + 1, Recent{});
  older_.assign(kept_ < fps_ ? static_cast<std::size_t>(fps_ - kept_) + 1 : 0, Older{});
  for (Region& r : best_) r = Region{0, 0, 0, rw, rh, -1};
}

namespace {

// The ring slot of frame f among n.
std::size_t slot(std::int64_t f, std::size_t n) {
  const auto m = static_cast<std::int64_t>(n);
  return static_cast<std::size_t>((f % m + m) % m);
}

// Marks of a position in a frame's half bytes.
unsigned nibble(const std::vector<std::uint8_t>& of, std::size_t k) { return of[k / 2] >> (4 * (k % 2)) & 15u; }

// Each position of b that is not in r: f(x, y, k), k its place in b.
template <class F>
void outside(const Box& b, const Box& r, F&& f) {
  const std::size_t bw = static_cast<std::size_t>(b.x1 - b.x0);
  for (int y = b.y0; y < b.y1; ++y) {
    const std::size_t row = static_cast<std::size_t>(y - b.y0) * bw;
    const bool across = y >= r.y0 && y < r.y1;  // r holds part of this row
    const int a = across ? std::clamp(r.x0, b.x0, b.x1) : b.x1, z = across ? std::clamp(r.x1, b.x0, b.x1) : b.x1;
    for (int x = b.x0; x < a; ++x) f(x, y, row + static_cast<std::size_t>(x - b.x0));
    for (int x = z; x < b.x1; ++x) f(x, y, row + static_cast<std::size_t>(x - b.x0));
  }
}

}  // namespace

void Layer::begin(std::int64_t t, const Box& changed) {
  t_ = t;
  reach_ = reached(changed, rw_, rh_, px_, py_);
  const auto pos = [this](int x, int y) { return static_cast<std::size_t>(y) * static_cast<std::size_t>(px_) + static_cast<std::size_t>(x); };
  const auto f = static_cast<std::uint32_t>(t - fps_);  // the frame whose history leaves
  // Its transitions, where this frame does not visit (the visits take
  // their own).
  const Marks& gm = marks_[slot(t - fps_, marks_.size())];
  gonemarks_ = gm.frame == t - fps_ ? &gm : nullptr;
  if (gonemarks_)
    outside(gm.box, reach_, [&](int x, int y, std::size_t k) {
      if (const unsigned m = nibble(gm.of, k)) leave(pos(x, y), f, Record{0, 0, m});
    });
  // Its changes of IRIS's sums: from the recent frames when they hold a
  // second, else from the older ones.
  const Recent& passed = recent_[slot(t - kept_, recent_.size())];  // frame t - kept_, if it was made
  const bool made = passed.frame == t - kept_;
  gonerecent_ = nullptr;
  goneolder_ = nullptr;
  cursor_ = 0;
  if (kept_ == fps_) {
    if (made) {
      gonerecent_ = &passed;
      outside(passed.box, reach_, [&](int x, int y, std::size_t k) {
        if ((passed.lum[k] | passed.red[k]) != 0) leave(pos(x, y), f, Record{passed.lum[k], passed.red[k], 0});
      });
    }
  } else {
    const Older& gone = older_[slot(t - fps_, older_.size())];
    if (gone.frame == t - fps_) {
      goneolder_ = &gone;
      for (const Open& e : gone.open) {
        const auto x = static_cast<int>(e.position % static_cast<std::uint32_t>(px_));
        const auto y = static_cast<int>(e.position / static_cast<std::uint32_t>(px_));
        if (!reach_.has(x, y)) leave(e.position, f, Record{e.lum, e.red, 0});
      }
    }
    // The recent frame passed on keeps the changes whose runs are still open.
    Older& into = older_[slot(t - kept_, older_.size())];
    into.frame = t - kept_;
    into.open.clear();
    if (made) {
      const auto pf = static_cast<std::uint32_t>(passed.frame);
      std::size_t k = 0;
      for (int y = passed.box.y0; y < passed.box.y1; ++y)
        for (int x = passed.box.x0; x < passed.box.x1; ++x, ++k) {
          if ((passed.lum[k] | passed.red[k]) == 0) continue;
          const std::size_t p = pos(x, y);
          const std::int32_t lum = pf >= lumstart_[p] ? passed.lum[k] : 0;
          const std::int32_t red = pf >= redstart_[p] ? passed.red[k] : 0;
          if (lum || red) into.open.push_back({static_cast<std::uint32_t>(p), lum, red});
        }
    }
  }
  // This frame's, for the positions it reaches.
  const auto area = static_cast<std::size_t>(reach_.area());
  nowmarks_ = &marks_[slot(t, marks_.size())];
  nowmarks_->frame = t;
  nowmarks_->box = reach_;
  nowmarks_->of.assign((area + 1) / 2, 0);
  now_ = &recent_[slot(t, recent_.size())];
  now_->frame = t;
  now_->box = reach_;
  now_->lum.resize(area);
  now_->red.resize(area);
}

void Layer::leave(std::size_t p, std::uint32_t f, const Record& r) {
  if (r.lum && f >= lumstart_[p]) lumacc_[p] -= r.lum;
  if (r.red && f >= redstart_[p]) redacc_[p] -= r.red;
  if (r.marks)
    for (int k = 0; k < reading::count; ++k) count_[p].of[k] = static_cast<std::uint16_t>(count_[p].of[k] - (r.marks >> k & 1u));
}

void Layer::row(int y, const Cell* prefix, int x0, int x1) {
  if (y < reach_.y0 || y >= reach_.y1) return;
  // Everything the loop needs, in locals: its stores of a frame's marks (a
  // byte each) could otherwise be any member's, which would be read again
  // after each of them.
  const std::size_t base = static_cast<std::size_t>(y) * static_cast<std::size_t>(px_);
  const std::size_t k0 = static_cast<std::size_t>(y - reach_.y0) * static_cast<std::size_t>(reach_.x1 - reach_.x0);
  const int rx0 = reach_.x0, rx1 = reach_.x1, rw = rw_;
  const bool whole = x0 == 0 && x1 == w_;  // every column changed: no region's columns to clip
  const auto t = static_cast<std::uint32_t>(t_);
  const bool first = t_ == 0;
  const std::int64_t area = area_, irisred = irisredstep_;
  const Steps<std::int64_t> steps = steps_;
  // Where the history leaving holds this row: the transitions, and the
  // changes of a recent frame, or of an older one from the first position
  // not yet visited.
  auto within = [y](const auto* f) { return f && y >= f->box.y0 && y < f->box.y1 ? f : nullptr; };
  const Marks* gm = within(gonemarks_);
  const int gx0 = gm ? gm->box.x0 : 0, gx1 = gm ? gm->box.x1 : 0;
  const std::size_t gmbase = gm ? static_cast<std::size_t>(y - gm->box.y0) * static_cast<std::size_t>(gx1 - gx0) : 0;
  const std::uint8_t* gmof = gm ? gm->of.data() : nullptr;
  const Recent* old = within(gonerecent_);
  const int ox0 = old ? old->box.x0 : 0, ox1 = old ? old->box.x1 : 0;
  const std::size_t oldbase = old ? static_cast<std::size_t>(y - old->box.y0) * static_cast<std::size_t>(ox1 - ox0) : 0;
  const std::int32_t* oldlum = old ? old->lum.data() + oldbase : nullptr;
  const std::int32_t* oldred = old ? old->red.data() + oldbase : nullptr;
  const Open* older = goneolder_ ? goneolder_->open.data() : nullptr;
  const std::size_t olders = goneolder_ ? goneolder_->open.size() : 0;
  std::size_t cursor = cursor_;
  const auto goneframe = static_cast<std::uint32_t>(t_ - fps_);
  std::int32_t* nowlum = now_->lum.data() + k0;
  std::int32_t* nowred = now_->red.data() + k0;
  std::uint8_t* nowmarks = nowmarks_->of.data();
  Four* sums = sums_.data() + base;
  std::int64_t* lumacc = lumacc_.data() + base;
  std::int64_t* redacc = redacc_.data() + base;
  std::uint32_t* lumstart = lumstart_.data() + base;
  std::uint32_t* redstart = redstart_.data() + base;
  Track<std::int64_t>* gen = general_.data() + base;
  Track<std::int64_t>* red = red_.data() + base;
  for (int x = rx0; x < rx1; ++x) {
    const auto i = static_cast<std::size_t>(x);
    const std::size_t k = static_cast<std::size_t>(x - rx0);
    // the change of the region's sums: the columns it holds of those changed
    const Cell d = whole ? prefix[x + rw] - prefix[x] : prefix[std::min(x + rw, x1) - x0] - prefix[std::max(x, x0) - x0];
    // What leaves this frame: the history of a second ago.
    Record gone;
    if (gmof && x >= gx0 && x < gx1) {
      const std::size_t j = gmbase + static_cast<std::size_t>(x - gx0);
      gone.marks = gmof[j / 2] >> (4 * (j % 2)) & 15u;
    }
    if (old && x >= ox0 && x < ox1) {
      const auto j = static_cast<std::size_t>(x - ox0);
      gone.lum = oldlum[j];
      gone.red = oldred[j];
    } else if (older) {
      while (cursor < olders && older[cursor].position < base + i) ++cursor;  // (those it does not reach left already)
      if (cursor < olders && older[cursor].position == base + i) {
        gone.lum = older[cursor].lum;
        gone.red = older[cursor].red;
        ++cursor;
      }
    }
    Four& s = sums[i];
    const Four was = s;
    s += d.lo;  // luminance, red, green, blue
    const std::uint32_t lum = s[lane::lum];
    unsigned marks = 0;
    std::int32_t cl = 0, cr = 0;  // the changes IRIS counts
    if (!first) {  // the first frame is a change of 0
      if (rule::quarter * static_cast<std::int64_t>(d[lane::lumchanged]) >= area) cl = static_cast<std::int32_t>(d[lane::lum]);
      if (rule::quarter * static_cast<std::int64_t>(d[lane::redchanged]) >= area) cr = static_cast<std::int32_t>(d[lane::irisred]);
      // A sum that neither gains nor loses a change stays as it is, and
      // completes nothing.
      if (cl || gone.lum) {
        const std::int64_t gl = gone.lum && goneframe >= lumstart[i] ? gone.lum : 0;
        if (iris(lumacc[i], lumstart[i], cl, gl, t, steps.lum) && std::min(lum, was[lane::lum]) < steps.dark)
          marks |= 1u << reading::irisgeneral;
      }
      if (cr || gone.red) {
        const std::int64_t gr = gone.red && goneframe >= redstart[i] ? gone.red : 0;
        if (iris(redacc[i], redstart[i], cr, gr, t, irisred)) marks |= 1u << reading::irisred;
      }
    }
    // The plain count: a value that did not move completes nothing and
    // changes nothing of its track.
    if (lum != was[lane::lum] || first) {
      const int g = general(gen[i], std::int64_t{lum}, steps);
      commit(gen[i], std::int64_t{lum}, false, g);
      if (g) marks |= 1u << reading::plaingeneral;
    }
    // (a mean colour whose red quantity and saturation stay: no change)
    const std::int64_t r = s[lane::r], g = s[lane::g], b = s[lane::b];
    const std::int64_t q = redof(r, g, b);
    const bool sat = saturated(r, g, b);
    if (first || q != redof(was[lane::r], was[lane::g], was[lane::b]) || sat != saturated(was[lane::r], was[lane::g], was[lane::b])) {
      const int rd = flash::red(red[i], q, sat, steps);
      commit(red[i], q, sat, rd);
      if (rd) marks |= 1u << reading::plainred;
    }
    nowlum[k] = cl;
    nowred[k] = cr;
    if (marks) nowmarks[(k0 + k) / 2] = static_cast<std::uint8_t>(nowmarks[(k0 + k) / 2] | marks << (4 * ((k0 + k) % 2)));
    // Each reading's transitions in the last second: those of a second ago
    // leave, this frame's join.
    if ((marks | gone.marks) != 0) count(base + i, x, y, marks, gone.marks);
  }
  cursor_ = cursor;
}

void Layer::count(std::size_t p, int x, int y, unsigned marks, unsigned gone) {
  Count& c = count_[p];
  for (unsigned m = gone & ~marks; m; m &= m - 1) --c.of[__builtin_ctz(m)];
  for (unsigned m = marks & ~gone; m; m &= m - 1) {  // (one in and one out leave a count as it was)
    const int r = __builtin_ctz(m);
    if (++c.of[r] > best_[r].transitions) best_[r] = Region{c.of[r], x, y, rw_, rh_, static_cast<long>(t_)};
  }
}

void Layer::result(Means& iris, Means& plain) const {
  auto worse = [](Region& into, const Region& r) {
    if (r.transitions > into.transitions) into = r;
  };
  worse(iris.general, best_[reading::irisgeneral]);
  worse(iris.red, best_[reading::irisred]);
  worse(plain.general, best_[reading::plaingeneral]);
  worse(plain.red, best_[reading::plainred]);
}

std::size_t Layer::bytes() const {
  std::size_t n = sums_.capacity() * sizeof(Four) + (lumacc_.capacity() + redacc_.capacity()) * 8 +
                  (lumstart_.capacity() + redstart_.capacity()) * 4 +
                  (general_.capacity() + red_.capacity()) * sizeof(Track<std::int64_t>) + count_.capacity() * sizeof(Count);
  for (const Marks& m : marks_) n += m.of.capacity();
  for (const Recent& r : recent_) n += (r.lum.capacity() + r.red.capacity()) * 4;
  for (const Older& o : older_) n += o.open.capacity() * sizeof(Open);
  return n;
}

}  // namespace flash::meter
