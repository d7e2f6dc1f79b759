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
  return all > 0 && 5 * r >= 4 * all;  // R / (R + G + B) >= 0.8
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
  irisredstep_ = (n + 15) / 16;  // 20 of the red quantity, 320 to 1: n / 16, reached
  const std::size_t np = static_cast<std::size_t>(px_) * static_cast<std::size_t>(py_);
  sums_.assign(np, Sums{0, 0, 0, 0});
  lumacc_.assign(np, 0);
  redacc_.assign(np, 0);
  lumstart_.assign(np, 0);
  redstart_.assign(np, 0);
  general_.assign(np, Track<std::int64_t>{});
  red_.assign(np, Track<std::int64_t>{});
  count_.assign(np, Count{});
  due_.assign(kept_ < fps_ ? np : 0, none);
  list_.assign(kept_ < fps_ ? np : 0, List{});
  recent_.assign(static_cast<std::size_t>(kept_) + 1, Recent{});
  backlog_.clear();
  next_.clear();
  free_ = none;
  for (Region& r : best_) r = Region{0, 0, 0, rw, rh, -1};
}

void Layer::begin(std::int64_t t, const Box& changed) {
  t_ = t;
  reach_ = reached(changed, rw_, rh_, px_, py_);
  const auto slots = static_cast<std::int64_t>(recent_.size());
  now_ = &recent_[static_cast<std::size_t>(t % slots)];
  Recent& old = recent_[static_cast<std::size_t>((t + 1) % slots)];
  old_ = old.frame == t - kept_ ? &old : nullptr;
  // The recent frame of kept_ frames ago is passed on: when kept_ is a
  // second, its history leaves (where this frame visits, the visit takes
  // it); else what can still count goes to each position's list.
  if (old_ && !old.box.empty()) {
    const Box& b = old.box;
    const auto f = static_cast<std::uint32_t>(old.frame);
    const bool second = kept_ == fps_;
    std::size_t k = 0;
    for (int y = b.y0; y < b.y1; ++y)
      for (int x = b.x0; x < b.x1; ++x, ++k) {
        const Record r{f, old.lum[k], old.red[k], old.marks[k]};
        if ((r.lum | r.red | static_cast<std::int32_t>(r.marks)) == 0) continue;
        const std::size_t p = static_cast<std::size_t>(y) * static_cast<std::size_t>(px_) + static_cast<std::size_t>(x);
        if (second) {
          if (!reach_.has(x, y)) leave(p, r);
        } else {
          const Record kept{f, r.lum && f >= lumstart_[p] ? r.lum : 0, r.red && f >= redstart_[p] ? r.red : 0, r.marks};
          if (kept.lum || kept.red || kept.marks) push(p, kept);
        }
      }
  }
  now_->frame = t;
  now_->box = reach_;
  const auto area = static_cast<std::size_t>(reach_.area());
  now_->lum.resize(area);
  now_->red.resize(area);
  now_->marks.resize(area);
}

// What leaves position p at this frame from its list (the history of a
// second ago and before): the records older than a second are taken out
// (they left in frames that did not visit p) and the one of exactly a
// second ago is returned (zero when there is none).
Layer::Record Layer::take(std::size_t p) {
  const std::int64_t leaving = t_ - fps_;
  List& q = list_[p];
  Record out{0, 0, 0, 0};
  while (q.first != none) {
    const Record r = backlog_[static_cast<std::size_t>(q.first) * chunk + q.head];
    if (static_cast<std::int64_t>(r.frame) > leaving) break;
    ++q.head;
    if (q.first == q.last ? q.head == q.tail : q.head == chunk) {  // its chunk is done with
      const std::uint32_t c = q.first;
      q.first = c == q.last ? none : next_[c];
      if (q.first == none) q.last = none, q.tail = 0;
      q.head = 0;
      next_[c] = free_;
      free_ = c;
    }
    if (static_cast<std::int64_t>(r.frame) == leaving) {
      out = r;
      break;
    }
    leave(p, r);
  }
  due_[p] = q.first == none ? none : backlog_[static_cast<std::size_t>(q.first) * chunk + q.head].frame;
  return out;
}

void Layer::leave(std::size_t p, const Record& r) {
  if (r.lum && r.frame >= lumstart_[p]) lumacc_[p] -= r.lum;
  if (r.red && r.frame >= redstart_[p]) redacc_[p] -= r.red;
  if (r.marks)
    for (int k = 0; k < reading::count; ++k) count_[p].of[k] = static_cast<std::uint16_t>(count_[p].of[k] - (r.marks >> k & 1u));
}

void Layer::push(std::size_t p, const Record& r) {
  List& q = list_[p];
  if (q.last == none || q.tail == chunk) {
    std::uint32_t c = free_;
    if (c != none) {
      free_ = next_[c];
    } else {
      c = static_cast<std::uint32_t>(next_.size());
      next_.push_back(none);
      backlog_.resize(backlog_.size() + chunk);
    }
    next_[c] = none;
    if (q.last == none) {
      q.first = c;
      q.head = 0;
      due_[p] = r.frame;
    } else {
      next_[q.last] = c;
    }
    q.last = c;
    q.tail = 0;
  }
  backlog_[static_cast<std::size_t>(q.last) * chunk + q.tail++] = r;
}

void Layer::row(int y, const Cell* prefix, int x0, int x1) {
  if (y < reach_.y0 || y >= reach_.y1) return;
  // Everything the loop needs, in locals: its stores of a frame's marks (a
  // byte each) could otherwise be any member's, which would be read again
  // after each of them.
  const std::size_t base = static_cast<std::size_t>(y) * static_cast<std::size_t>(px_);
  const std::size_t k0 = static_cast<std::size_t>(y - reach_.y0) * static_cast<std::size_t>(reach_.x1 - reach_.x0);
  const int rx0 = reach_.x0, rx1 = reach_.x1, rw = rw_;
  const auto t = static_cast<std::uint32_t>(t_);
  const bool first = t_ == 0;
  const std::int64_t leaving = t_ - fps_, area = area_, irisred = irisredstep_;
  const Steps<std::int64_t> steps = steps_;
  const bool listed = kept_ < fps_;
  // where the recent frame passed on holds this row
  const Recent* old = !listed && old_ && y >= old_->box.y0 && y < old_->box.y1 ? old_ : nullptr;
  const int ox0 = old ? old->box.x0 : 0, ox1 = old ? old->box.x1 : 0;
  const std::size_t oldbase = old ? static_cast<std::size_t>(y - old->box.y0) * static_cast<std::size_t>(ox1 - ox0) : 0;
  const std::int32_t* oldlum = old ? old->lum.data() + oldbase : nullptr;
  const std::int32_t* oldred = old ? old->red.data() + oldbase : nullptr;
  const std::uint8_t* oldmarks = old ? old->marks.data() + oldbase : nullptr;
  const auto oldframe = old ? static_cast<std::uint32_t>(old->frame) : 0u;
  std::int32_t* nowlum = now_->lum.data() + k0;
  std::int32_t* nowred = now_->red.data() + k0;
  std::uint8_t* nowmarks = now_->marks.data() + k0;
  Sums* sums = sums_.data() + base;
  std::int64_t* lumacc = lumacc_.data() + base;
  std::int64_t* redacc = redacc_.data() + base;
  std::uint32_t* lumstart = lumstart_.data() + base;
  std::uint32_t* redstart = redstart_.data() + base;
  Track<std::int64_t>* gen = general_.data() + base;
  Track<std::int64_t>* rd = red_.data() + base;
  const std::uint32_t* due = listed ? due_.data() + base : nullptr;
  for (int x = rx0; x < rx1; ++x) {
    const auto i = static_cast<std::size_t>(x);
    const std::size_t k = static_cast<std::size_t>(x - rx0);
    // the change of the region's sums: the columns it holds of those changed
    const Cell d = prefix[std::min(x + rw, x1) - x0] - prefix[std::max(x, x0) - x0];
    // What leaves this frame: the history of a second ago.
    Record gone{0, 0, 0, 0};
    if (listed) {
      if (due[i] != none && static_cast<std::int64_t>(due[i]) <= leaving) gone = take(base + i);
    } else if (old && x >= ox0 && x < ox1) {
      const auto j = static_cast<std::size_t>(x - ox0);
      gone = {oldframe, oldlum[j], oldred[j], oldmarks[j]};
    }
    Sums& s = sums[i];
    const Sums was = s;
    s.lum += d[lane::lum];
    s.r += d[lane::r];
    s.g += d[lane::g];
    s.b += d[lane::b];
    unsigned marks = 0;
    std::int32_t cl = 0, cr = 0;  // the changes IRIS counts
    if (!first) {  // the first frame is a change of 0
      if (4 * static_cast<std::int64_t>(d[lane::lumchanged]) >= area) cl = static_cast<std::int32_t>(d[lane::lum]);
      if (4 * static_cast<std::int64_t>(d[lane::redchanged]) >= area) cr = static_cast<std::int32_t>(d[lane::irisred]);
      // A sum that neither gains nor loses a change stays as it is, and
      // completes nothing.
      if (cl || gone.lum) {
        const std::int64_t gl = gone.lum && gone.frame >= lumstart[i] ? gone.lum : 0;
        if (iris(lumacc[i], lumstart[i], cl, gl, t, steps.lum) && std::min(s.lum, was.lum) < steps.dark)
          marks |= 1u << reading::irisgeneral;
      }
      if (cr || gone.red) {
        const std::int64_t gr = gone.red && gone.frame >= redstart[i] ? gone.red : 0;
        if (iris(redacc[i], redstart[i], cr, gr, t, irisred)) marks |= 1u << reading::irisred;
      }
    }
    // The plain count: a value that did not move completes nothing and
    // changes nothing of its track.
    if (s.lum != was.lum || first) {
      const int g = general(gen[i], std::int64_t{s.lum}, steps);
      commit(gen[i], std::int64_t{s.lum}, false, g);
      if (g) marks |= 1u << reading::plaingeneral;
    }
    const std::int64_t q = redof(s.r, s.g, s.b);
    const bool sat = saturated(s.r, s.g, s.b);
    if (first || q != redof(was.r, was.g, was.b) || sat != saturated(was.r, was.g, was.b)) {
      const int r = flash::red(rd[i], q, sat, steps);
      commit(rd[i], q, sat, r);
      if (r) marks |= 1u << reading::plainred;
    }
    nowlum[k] = cl;
    nowred[k] = cr;
    nowmarks[k] = static_cast<std::uint8_t>(marks);
    // Each reading's transitions in the last second: those of a second ago
    // leave, this frame's join.
    if ((marks | gone.marks) != 0) count(base + i, x, y, marks, gone.marks);
  }
}

void Layer::count(std::size_t p, int x, int y, unsigned marks, unsigned gone) {
  Count& c = count_[p];
  for (int r = 0; r < reading::count; ++r) {
    c.of[r] = static_cast<std::uint16_t>(c.of[r] - (gone >> r & 1u) + (marks >> r & 1u));
    if (c.of[r] > best_[r].transitions) best_[r] = Region{c.of[r], x, y, rw_, rh_, static_cast<long>(t_)};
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
  std::size_t n = sums_.capacity() * sizeof(Sums) + (lumacc_.capacity() + redacc_.capacity()) * 8 +
                  (lumstart_.capacity() + redstart_.capacity() + due_.capacity()) * 4 +
                  (general_.capacity() + red_.capacity()) * sizeof(Track<std::int64_t>) + count_.capacity() * sizeof(Count) +
                  list_.capacity() * sizeof(List) + backlog_.capacity() * sizeof(Record) + next_.capacity() * 4;
  for (const Recent& r : recent_) n += (r.lum.capacity() + r.red.capacity()) * 4 + r.marks.capacity();
  return n;
}

}  // namespace flash::meter
