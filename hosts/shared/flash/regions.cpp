#include "hosts/shared/flash/regions.h"

#include <algorithm>
#include <cstring>

namespace flash {

namespace {

constexpr std::int32_t ceiling = kernel::ceiling;
constexpr std::uint32_t longago = 1u << 30;  // times further back are kept at this, never to wrap to recent

// A quantity's sums move by at most share / whole of the rises (or falls):
// the largest share that keeps a move of rises within room. Worked out in
// double and taken one lower, so that share x rises never passes room x
// whole however the division rounds.
std::uint16_t within(std::int64_t room, std::int64_t rises) {
  if (rises <= room) return Regions::whole;
  if (room <= 0) return 0;
  const double m = static_cast<double>(room) * Regions::whole / static_cast<double>(rises);
  return static_cast<std::uint16_t>(std::max(0.0, m - 1));
}

// Whether eight marks in a row are all 0.
bool none8(const std::int32_t* p) {
  std::uint64_t a[4];
  std::memcpy(a, p, sizeof a);
  return (a[0] | a[1] | a[2] | a[3]) == 0;
}

}  // namespace

void Regions::Accums::reset(std::size_t n) {
  sum.assign(n, 0);
  first.assign(n, 0);
  sign.assign(n, 0);
  shown.assign(n, 0);
  ring.assign(static_cast<std::size_t>(nbuckets) * n, 0);
}

void Regions::Budgets::note(std::size_t r, std::uint32_t now) {
  if (n[r] < rule::most) {
    t[n[r]++][r] = now;
    return;
  }
  for (int k = 1; k < rule::most; ++k) t[k - 1][r] = t[k][r];
  t[rule::most - 1][r] = now;
}

std::uint32_t Regions::Budgets::until(std::size_t r, std::uint32_t now, std::uint32_t origin) const {
  const std::uint32_t next = origin + (slot(now, origin) + 1) * rule::regionslot;
  if (n[r] < rule::most) return next;
  const std::uint32_t out = t[0][r] + rule::second - slack;
  return static_cast<std::int32_t>(out - next) > 0 ? out : next;
}

void Regions::reset(int w, int h) {
  w_ = std::max(1, w);
  h_ = std::max(1, h);
  rh_ = std::min(h_, rule::tall(h_));
  ny_ = h_ - rh_ + 1;
  sizes_.clear();
  for (int rw : {rule::narrow(w_), rule::wide(w_)}) {
    rw = std::min(rw, w_);
    if (!sizes_.empty() && sizes_.back().rw == rw) continue;  // a width that divides by three has one size
    Size s;
    s.rw = rw;
    s.nx = w_ - rw + 1;
    s.area = static_cast<std::int64_t>(rw) * rh_;
    sizes_.push_back(s);
  }
  unit_ = quantityunit(sizes_.back().area);
  count_ = 0;
  std::size_t widest = 1;
  for (Size& s : sizes_) {
    s.first = count_;
    s.stride = (static_cast<std::size_t>(s.nx) + 7) & ~std::size_t{7};  // whole eights for the kernel
    count_ += s.stride * static_cast<std::size_t>(ny_);
    widest = std::max(widest, s.stride);
    const std::int64_t n = s.area * unit_;
    s.steps = regionsteps<std::int32_t>(n);
    s.reachl = static_cast<std::int32_t>((n + 9) / 10);   // a sum of changes of a tenth of the mean, reached
    s.reachr = static_cast<std::int32_t>((n + 15) / 16);  // 20 of the red quantity, 320 times R - G - B: a sixteenth of the mean
  }
  const std::size_t c = count_;
  for (auto* v : {&la_, &lb_, &ra_, &rb_, &rs_, &sq_}) v->assign(c, 0);
  ld_.assign(c, -2);
  rd_.assign(c, -2);
  al_.reset(c);
  ar_.reset(c);
  for (Budgets& b : budget_) {
    for (auto& t : b.t) t.assign(c, 0);
    b.n.assign(c, 0);
  }
  done_.assign(widest, 0);
  ops_ = &kernel::best();
  boxes_.reset(w_, h_, rh_, *ops_);
  const std::size_t n = static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_);
  asked_.assign(c, Mu{});
  active_.assign(c, 0);
  rowfull_.assign(readings * sizes_.size() * static_cast<std::size_t>(ny_), 0);
  std::size_t most = static_cast<std::size_t>(w_);
  for (const Size& s : sizes_) most = std::max(most, static_cast<std::size_t>(s.nx + 2 * s.rw));
  pad_.assign(most, whole);
  across_.assign((static_cast<std::size_t>(ny_) + 2 * static_cast<std::size_t>(rh_)) * static_cast<std::size_t>(w_), whole);
  down_.assign(n, whole);
  map_.assign(n, whole);
  fwd_.assign(across_.size(), whole);
  back_.assign(across_.size(), whole);
  seen_ = any_ = false;
  latest_ = fulluntil_ = origin_ = 0;
  overruns_ = 0;
  clock_ = 0;
  lastnow_ = 0;
  cur_ = out_ = unsure0_ = unsure1_ = 0;
}

// ---- The accumulated readings' window ---------------------------------------------

// The clock at now, and the window with it.
void Regions::tick(std::uint32_t now) {
  if (seen_) clock_ += now - lastnow_;
  lastnow_ = now;
  buckets();
}

// The buckets that leave the window by now are taken out of the runs' sums,
// and the bucket now starts empty. The window is the second before now; its
// edge is taken as uncertain by a millisecond either way.
void Regions::buckets() {
  const std::uint64_t t = clock_;
  const std::uint64_t edge = t > rule::second ? t - rule::second : 0;
  const std::uint64_t cur = t / bucket;
  const std::size_t c = count_;
  if (cur > cur_ + nbuckets - 2) {
    // Longer than the window since the last frame: every change has left it.
    for (Accums* a : {&al_, &ar_}) {
      std::fill(a->sum.begin(), a->sum.end(), 0);
      std::fill(a->ring.begin(), a->ring.end(), 0);
    }
    out_ = cur;
  } else {
    // A bucket is wholly out once its last microsecond is at or before the edge.
    while (out_ < cur && (out_ + 1) * bucket + slack <= edge) {
      const auto b = static_cast<std::int32_t>(out_);
      for (Accums* a : {&al_, &ar_}) {
        std::int32_t* __restrict sum = a->sum.data();
        const std::int32_t* __restrict first = a->first.data();
        const std::int32_t* __restrict sign = a->sign.data();
        const std::int32_t* __restrict ring = a->ring.data() + (out_ % nbuckets) * c;
        for (std::size_t r = 0; r < c; ++r)  // a run's changes begin at its own bucket
          sum[r] -= ((sign[r] != 0) & (first[r] <= b) & (sum[r] < ceiling) & (sum[r] > -ceiling)) ? ring[r] : 0;
      }
      ++out_;
    }
    for (std::uint64_t k = cur_ + 1; k <= cur; ++k)
      for (Accums* a : {&al_, &ar_})
        std::fill_n(a->ring.begin() + static_cast<std::ptrdiff_t>((k % nbuckets) * c), c, 0);
  }
  cur_ = cur;
  // The buckets the edge may fall in: from the first not wholly out to the
  // last that starts before the edge could be (at most two).
  unsure0_ = out_;
  unsure1_ = std::min(out_ + 2, std::max(out_, std::min(cur + 1, (edge + slack) / bucket + 1)));
}

// The part of a run's sum that may already have left the window: its
// changes in the buckets the window's edge may fall in, where it began in or
// before them.
std::int64_t Regions::unsure(const Accums& a, std::size_t r) const {
  if (a.sum[r] >= ceiling || a.sum[r] <= -ceiling) return a.sum[r];  // as large as may be: all of it may have gone
  std::int64_t s = 0;
  for (std::uint64_t k = unsure0_; k < unsure1_; ++k)
    if (a.first[r] <= static_cast<std::int32_t>(k)) s += a.ring[(k % nbuckets) * count_ + r];
  return s;
}

// ---- Taking --------------------------------------------------------------------

// The first picture of a row of regions: every reading starts from it.
void Regions::first(const Size& s, int y, std::uint32_t now) {
  const std::size_t base = s.first + static_cast<std::size_t>(y) * s.stride, rw = static_cast<std::size_t>(s.rw);
  for (std::size_t x = 0; x < static_cast<std::size_t>(s.nx); ++x) {
    const std::size_t r = base + x;
    const auto v = [&](Boxes::Lane l) { return boxes_.sum(l, x, rw); };
    const auto lum = static_cast<std::int32_t>(v(Boxes::y));
    const std::int32_t q = static_cast<std::int32_t>(v(Boxes::r)) - static_cast<std::int32_t>(v(Boxes::gb));
    la_[r] = lb_[r] = al_.shown[r] = lum;
    ra_[r] = rb_[r] = std::max(q, 0);
    sq_[r] = q;
    ar_.shown[r] = static_cast<std::int32_t>(v(Boxes::i));
    ld_[r] = rd_[r] = 0;
    rs_[r] = (v(Boxes::r) >> 2) >= v(Boxes::gb) && v(Boxes::r) > 0 ? 3 : 0;  // lo and hi saturated
    if (firstplace_)
      for (Budgets& b : budget_) b.note(r, now);
  }
}

// The kernel's view of the regions of one size whose top row is y, on the
// sums of the row of boxes last slid to.
kernel::Row Regions::kernelrow(const Size& s, int y) {
  const std::size_t base = s.first + static_cast<std::size_t>(y) * s.stride, c = count_;
  const auto accumulated = [&](Accums& a, std::int32_t reach) {
    kernel::Accumulated k{};
    k.sum = a.sum.data() + base;
    k.first = a.first.data() + base;
    k.sign = a.sign.data() + base;
    k.shown = a.shown.data() + base;
    k.ring = a.ring.data() + (cur_ % nbuckets) * c + base;
    k.edge[0] = a.ring.data() + (unsure0_ % nbuckets) * c + base;
    k.edge[1] = a.ring.data() + ((unsure0_ + 1) % nbuckets) * c + base;
    k.reach = reach;
    return k;
  };
  kernel::Row row{};
  row.count = s.stride;
  row.width = static_cast<std::size_t>(s.rw);
  row.y = boxes_.along(Boxes::y);
  row.r = boxes_.along(Boxes::r);
  row.gb = boxes_.along(Boxes::gb);
  row.i = boxes_.along(Boxes::i);
  row.cy = boxes_.along(Boxes::cy);
  row.ci = boxes_.along(Boxes::ci);
  row.la = la_.data() + base;
  row.lb = lb_.data() + base;
  row.ld = ld_.data() + base;
  row.ra = ra_.data() + base;
  row.rb = rb_.data() + base;
  row.rd = rd_.data() + base;
  row.rs = rs_.data() + base;
  row.sq = sq_.data() + base;
  row.lum = accumulated(al_, s.reachl);
  row.red = accumulated(ar_, s.reachr);
  row.step = s.steps.lum;
  row.dark = s.steps.dark;
  row.redstep = s.steps.red;
  row.area = static_cast<std::int32_t>(s.area);
  row.edge = static_cast<std::int32_t>(unsure0_);
  row.edges = static_cast<int>(unsure1_ - unsure0_);
  row.bucket = static_cast<std::int32_t>(cur_);
  row.done = done_.data();
  return row;
}

// What is shown from now on, for the regions of one size whose top row is
// y, worked out by the kernel; the transitions completed are noted after.
void Regions::take(const Size& s, int y, std::uint32_t now) {
  ops_->take(kernelrow(s, y));
  const std::size_t base = s.first + static_cast<std::size_t>(y) * s.stride;
  for (std::size_t x = nextdone(0, s); x < static_cast<std::size_t>(s.nx); x = nextdone(x + 1, s))
    noted(base + x, static_cast<unsigned>(done_[x]), now);
}

// The first region of the row from x on that the kernel marked as completing
// a transition (s.nx if none): past eights of none at a time, as most
// regions complete none in a frame.
std::size_t Regions::nextdone(std::size_t x, const Size& s) const {
  const std::size_t nx = static_cast<std::size_t>(s.nx);
  const std::int32_t* done = done_.data();
  while (x < nx) {
    if (x % 8 == 0 && x + 8 <= nx && none8(done + x)) {
      x += 8;
      continue;
    }
    if (done[x]) return x;
    ++x;
  }
  return nx;
}

// Whether showing what the pixels were given would complete a transition,
// in a region of one size whose top row is y, that its reading has no room
// for at now; full: the readings in which some region of the row has none.
bool Regions::wouldoverrun(const Size& s, int y, unsigned full, std::uint32_t now) {
  kernel::Row row = kernelrow(s, y);
  row.readings = full;
  ops_->peek(row);
  const std::size_t base = s.first + static_cast<std::size_t>(y) * s.stride;
  for (std::size_t x = nextdone(0, s); x < static_cast<std::size_t>(s.nx); x = nextdone(x + 1, s)) {
    for (int k = 0; k < readings; ++k)
      if ((done_[x] >> k & 1) && !budget_[k].room(base + x, now, origin_)) return true;
  }
  return false;
}

// The size and row of positions of region r, as an index of rowfull_ (for
// the first reading; each next reading's are sizes x rows further on).
std::size_t Regions::rowof(std::size_t r) const {
  std::size_t k = 0;
  while (k + 1 < sizes_.size() && r >= sizes_[k + 1].first) ++k;
  return k * static_cast<std::size_t>(ny_) + (r - sizes_[k].first) / sizes_[k].stride;
}

// The transitions a region completed at now, as a bit a reading.
void Regions::noted(std::size_t r, unsigned done, std::uint32_t now) {
  for (int k = 0; k < readings; ++k) {
    if (!(done >> k & 1u)) continue;
    Budgets& b = budget_[k];
    if (!b.room(r, now, origin_)) ++overruns_;
    b.note(r, now);
    latest_ = now;
    any_ = true;
    const std::uint32_t until = b.until(r, now, origin_);
    if (static_cast<std::int32_t>(until - fulluntil_) > 0 || !cooling(now)) fulluntil_ = until;
    std::uint32_t& row = rowfull_[rowof(r) + static_cast<std::size_t>(k) * sizes_.size() * static_cast<std::size_t>(ny_)];
    if (static_cast<std::int32_t>(until - row) > 0 || static_cast<std::int32_t>(row - now) <= 0) row = until;
  }
}

void Regions::commit(std::uint32_t now) {
  if (!seen_) origin_ = now;
  tick(now);
  for (int y = 0; y < ny_; ++y) {
    boxes_.row(y, false);
    for (const Size& s : sizes_) {
      if (seen_)
        take(s, y, now);
      else
        first(s, y, now);
    }
  }
  if (!seen_ && firstplace_) {
    latest_ = now;
    any_ = true;
  }
  seen_ = true;
  // Budgets untouched for long are forgotten before their times could wrap
  // round to look recent: a slice of the regions each frame, every region
  // well within the 18 minutes that takes.
  const std::size_t slice = (count_ + 63) / 64, from = sweep_ * slice, to = std::min(count_, from + slice);
  sweep_ = (sweep_ + 1) % 64;
  for (Budgets& b : budget_)
    for (std::size_t r = from; r < to; ++r)
      if (b.n[r] != 0 && now - b.t[b.n[r] - 1][r] > longago) b.n[r] = 0;
  boxes_.shown();
}

// ---- Asking ----------------------------------------------------------------------

void Regions::ask(std::size_t r, const Size& s, std::size_t x, std::uint32_t now, Mu& mu) const {
  mu = Mu{};
  bool full[readings];
  bool any = false;
  for (int k = 0; k < readings; ++k) any |= full[k] = !budget_[k].room(r, now, origin_);
  if (!any) return;
  const std::size_t rw = static_cast<std::size_t>(s.rw);
  const auto v = [&](Boxes::Lane l) { return boxes_.sum(l, x, rw); };
  const auto y = static_cast<std::int32_t>(v(Boxes::y));
  const std::int32_t q = static_cast<std::int32_t>(v(Boxes::r)) - static_cast<std::int32_t>(v(Boxes::gb));
  const auto i = static_cast<std::int32_t>(v(Boxes::i));
  const std::int32_t sy = al_.shown[r], si = ar_.shown[r];
  // The sums' rises and falls.
  const std::int64_t ry = v(Boxes::ry), rq = v(Boxes::rq), ri = v(Boxes::ri);
  const std::int64_t fy = ry - (std::int64_t{y} - sy);
  const std::int64_t fq = rq - (std::int64_t{q} - sq_[r]);
  const std::int64_t fi = ri - (std::int64_t{i} - si);
  const auto keep = [&mu](int k, std::int64_t room, std::int64_t moves) { mu.m[k] = std::min(mu.m[k], within(room, moves)); };
  if (full[plainlum]) {
    Track<std::int32_t> t;
    t.dir = static_cast<std::int8_t>(ld_[r]);
    t.lo = t.extreme = la_[r];
    t.hi = lb_[r];
    const Band<std::int32_t> b = generalband(t, s.steps);
    if (b.rises) keep(0, std::int64_t{b.up} - 1 - sy, ry);
    if (b.falls) keep(1, sy - std::int64_t{b.down} - 1, fy);
  }
  if (full[plainred]) {
    // on the red quantity of the mean colour, max(0, R - (G + B))
    Track<std::int32_t> t;
    t.dir = static_cast<std::int8_t>(rd_[r]);
    t.lo = t.extreme = ra_[r];
    t.hi = rb_[r];
    t.losat = rs_[r] & 1u;
    t.hisat = rs_[r] & 2u;
    t.extremesat = rs_[r] & 4u;
    const Band<std::int32_t> b = redband(t, s.steps);
    if (b.rises) keep(2, std::int64_t{b.up} - 1 - sq_[r], rq);
    if (b.falls && b.down >= 0) keep(3, sq_[r] - std::int64_t{b.down} - 1, fq);
  }
  // An accumulated reading: rising, a run of rises reaches the step from
  // below, or a turn starts at it; falling the same way down.
  const auto accumulated = [&](const Accums& a, int k, std::int64_t rises, std::int64_t falls, std::int64_t reach,
                               std::int64_t darkup, std::int64_t darkdown) {
    std::int64_t up = reach - 1, down = reach - 1;
    if (a.sign[r] > 0) up = a.sum[r] - unsure(a, r) >= reach ? rises : reach - 1 - a.sum[r];
    if (a.sign[r] < 0) down = -(a.sum[r] - unsure(a, r)) >= reach ? falls : reach - 1 + a.sum[r];
    keep(k, std::max(up, darkup), rises);
    keep(k + 1, std::max(down, darkdown), falls);
  };
  if (full[irislum] && 4 * std::int64_t{v(Boxes::cy)} >= s.area) {
    // luminance's transitions need the darker mean below 0.8: rising, the
    // mean before; falling, the one after
    const std::int64_t dark = s.steps.dark;
    accumulated(al_, 0, ry, fy, s.reachl, sy >= dark ? ry : -1, sy - dark);
  }
  if (full[irisred] && 4 * std::int64_t{v(Boxes::ci)} >= s.area) {
    accumulated(ar_, 4, ri, fi, s.reachr, -1, -1);
  }
}

bool Regions::limit(std::uint32_t now, std::uint16_t* share) {
  const std::size_t n = static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_);
  if (!cooling(now)) return false;
  tick(now);  // the window as this frame's commit will have it
  // Only rows of positions with a region that has no room are looked at (the
  // columns' sums still slide down every row), and of those, the readings
  // some region of the row has no room in (a bit each, as the kernel marks them).
  const std::size_t rows = sizes_.size() * static_cast<std::size_t>(ny_);
  const auto fullin = [&](std::size_t size, int y) {
    unsigned mask = 0;
    const std::size_t at = size * static_cast<std::size_t>(ny_) + static_cast<std::size_t>(y);
    for (int k = 0; k < readings; ++k)
      if (static_cast<std::int32_t>(rowfull_[static_cast<std::size_t>(k) * rows + at] - now) > 0) mask |= 1u << k;
    return mask;
  };
  const auto full = [&](int y) {
    bool some = false;
    for (std::size_t k = 0; k < sizes_.size(); ++k) some |= fullin(k, y) != 0;
    return some;
  };
  // First, whether going all the way completes any transition a reading has
  // no room for, by the kernel as commit would follow it: in most frames
  // none does, and nothing is held.
  bool overrun = false;
  for (int y = 0; y < ny_ && !overrun; ++y) {
    unsigned masks[2] = {};  // one or two sizes
    for (std::size_t k = 0; k < sizes_.size(); ++k) masks[k] = fullin(k, y);
    boxes_.row(y, false, (masks[0] | masks[1]) != 0);
    for (std::size_t k = 0; k < sizes_.size() && !overrun; ++k)
      if (masks[k]) overrun = wouldoverrun(sizes_[k], y, masks[k], now);
  }
  if (!overrun) return false;
  // Then every region with such a reading holds the pixels under it to what
  // it allows. (Holding only those that would complete one, and those the
  // shares they give reach, and so on, shows the same to within a tenth of
  // a percent of the pixels, at more rounds of the same work.)
  std::fill(active_.begin(), active_.end(), 0);
  for (int y = 0; y < ny_; ++y) {
    const bool some = full(y);
    boxes_.row(y, true, some);
    if (!some) continue;
    for (const Size& s : sizes_) {
      const std::size_t base = s.first + static_cast<std::size_t>(y) * s.stride;
      for (std::size_t x = 0; x < static_cast<std::size_t>(s.nx); ++x) {
        const std::size_t r = base + x;
        ask(r, s, x, now, asked_[r]);
        active_[r] = !asked_[r].all();
      }
    }
  }
  spread(share);
  return std::any_of(share, share + 3 * n, [](std::uint16_t v) { return v != whole; });
}

void Regions::spread(std::uint16_t* share) {
  const std::size_t w = static_cast<std::size_t>(w_), n = w * static_cast<std::size_t>(h_);
  const std::size_t rh = static_cast<std::size_t>(rh_), ny = static_cast<std::size_t>(ny_);
  std::fill(share, share + 3 * n, whole);
  for (int k = 0; k < 6; ++k) {  // luminance up and down, R - (G + B) up and down, IRIS's red up and down
    bool any = false;
    for (std::size_t r = 0; r < count_ && !any; ++r) any = active_[r] && asked_[r].m[k] != whole;
    if (!any) continue;
    std::fill(map_.begin(), map_.end(), whole);
    for (const Size& s : sizes_) {
      const std::size_t rw = static_cast<std::size_t>(s.rw), nx = static_cast<std::size_t>(s.nx);
      std::fill(across_.begin(), across_.end(), whole);
      for (std::size_t y = 0; y < ny; ++y) {
        std::fill(pad_.begin(), pad_.begin() + static_cast<std::ptrdiff_t>(nx + 2 * (rw - 1)), whole);
        bool some = false;
        for (std::size_t x = 0; x < nx; ++x) {
          const std::size_t r = s.first + y * s.stride + x;
          if (active_[r]) {
            const std::uint16_t m = asked_[r].m[k];
            pad_[x + rw - 1] = m;
            some |= m != whole;
          }
        }
        if (some) windowmin(pad_.data(), nx + 2 * (rw - 1), 1, rw, across_.data() + (y + rh - 1) * w, fwd_.data(), back_.data());
      }
      windowmin(across_.data(), ny + 2 * (rh - 1), w, rh, down_.data(), fwd_.data(), back_.data());
      for (std::size_t i = 0; i < n; ++i) map_[i] = std::min(map_[i], down_[i]);
    }
    // the pixels that change the quantity that way take the map's share
    const int quantity = k / 2;
    const bool up = k % 2 == 0;
    std::uint16_t* out = share + static_cast<std::size_t>(quantity) * n;
    for (std::size_t i = 0; i < n; ++i)
      if (boxes_.changes(quantity, i) && boxes_.rises(quantity, i) == up) out[i] = std::min(out[i], map_[i]);
  }
}

}  // namespace flash
