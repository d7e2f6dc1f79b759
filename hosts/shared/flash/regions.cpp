#include "hosts/shared/flash/regions.h"

#include <algorithm>
#include <cstring>

namespace flash {

namespace {

// A quantity's sums move from now on by at most share / whole of the rises
// up and of the falls down: the largest share (of whole) that keeps a move
// of rises up within room. No room: none of it.
std::uint16_t within(std::int64_t room, std::int64_t rises) {
  if (rises <= room) return Regions::whole;
  if (room <= 0) return 0;
  return static_cast<std::uint16_t>(room * Regions::whole / rises);
}

// How long ago, wrapped to 32 bits; a time longer ago than this is kept at
// it, so that it never wraps round to look recent.
constexpr std::uint32_t longago = 1u << 30;

}  // namespace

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
  for (Size& s : sizes_) {
    s.first = count_;
    count_ += static_cast<std::size_t>(s.nx) * static_cast<std::size_t>(ny_);
    const std::int64_t n = s.area * unit_;
    s.lum = s.red = regionsteps<std::int32_t>(n);
    s.reachl = (n + 9) / 10;   // a sum of changes of a tenth of the mean, reached
    s.reachr = (n + 15) / 16;  // 20 of the red quantity, 320 times R - G - B: a sixteenth of the mean
  }
  states_.assign(count_, State{});
  const std::size_t n = static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_);
  for (auto* v : {&py_, &pr_, &pi_, &rise_y_, &rise_i_}) v->assign(n, 0);
  for (auto* v : {&pgb_, &rise_q_}) v->assign(n, 0);
  cy_.assign(n, 0);
  ci_.assign(n, 0);
  cq_.assign(n, 0);
  dirty_.assign(static_cast<std::size_t>(h_), 0);
  wasdirty_.assign(static_cast<std::size_t>(h_), 0);
  for (int l = 0; l < lanes; ++l) {
    cols_[l].assign(static_cast<std::size_t>(w_), 0);
    pre_[l].assign(static_cast<std::size_t>(w_) + 1, 0);
    sums_[l].assign(static_cast<std::size_t>(w_), 0);
  }
  ringl_.assign(static_cast<std::size_t>(nbuckets) * count_, 0);
  ringr_.assign(static_cast<std::size_t>(nbuckets) * count_, 0);
  asked_.assign(count_, Mu{});
  active_.assign(count_, 0);
  reached_.assign(count_, 0);
  {
    std::size_t most = 1;
    for (const Size& s : sizes_) most = std::max(most, static_cast<std::size_t>(s.nx + 2 * s.rw));
    pad_.assign(std::max(most, static_cast<std::size_t>(w_)), whole);
    across_.assign((static_cast<std::size_t>(ny_) + 2 * static_cast<std::size_t>(rh_)) * static_cast<std::size_t>(w_), whole);
    down_.assign(n, whole);
    map_.assign(n, whole);
    fwd_.assign(across_.size(), whole);
    back_.assign(across_.size(), whole);
  }
  seen_ = any_ = false;
  latest_ = fulluntil_ = 0;
  overruns_ = 0;
  clock_ = 0;
  cur_ = out_ = unsure0_ = unsure1_ = 0;
}

void Regions::change(std::size_t i, const Quantities& was, const Quantities& now) {
  py_[i] = static_cast<std::uint16_t>(now.y);
  pr_[i] = static_cast<std::uint16_t>(now.r);
  pgb_[i] = now.gb;
  pi_[i] = static_cast<std::uint16_t>(now.i);
  cy_[i] = now.y != was.y;
  ci_[i] = now.i != was.i;
  cq_[i] = std::int64_t{now.r} - now.gb != std::int64_t{was.r} - was.gb;
  const auto rise = [](std::int64_t d) { return static_cast<std::uint32_t>(std::max<std::int64_t>(d, 0)); };
  rise_y_[i] = static_cast<std::uint16_t>(rise(std::int64_t{now.y} - was.y));
  rise_i_[i] = static_cast<std::uint16_t>(rise(std::int64_t{now.i} - was.i));
  rise_q_[i] = rise((std::int64_t{now.r} - now.gb) - (std::int64_t{was.r} - was.gb));
  dirty_[i / static_cast<std::size_t>(w_)] = 1;
}

// ---- The sums -------------------------------------------------------------------

// The sums of the regions whose top row is y, both sizes, a lane a row:
// the columns' sums over the region's rows slid down to y, then along the row.
void Regions::rowsums(int y) {
  const std::size_t w = static_cast<std::size_t>(w_);
  const auto slide = [&](std::uint32_t* col, const auto* plane) {
    if (y == 0) {
      std::fill(col, col + w, 0u);
      for (int r = 0; r < rh_; ++r) {
        const auto* p = plane + static_cast<std::size_t>(r) * w;
        for (std::size_t x = 0; x < w; ++x) col[x] += p[x];
      }
      return;
    }
    const auto* in = plane + static_cast<std::size_t>(y + rh_ - 1) * w;
    const auto* out = plane + static_cast<std::size_t>(y - 1) * w;
    for (std::size_t x = 0; x < w; ++x) col[x] += static_cast<std::uint32_t>(in[x]) - static_cast<std::uint32_t>(out[x]);
  };
  slide(cols_[ly].data(), py_.data());
  slide(cols_[lr].data(), pr_.data());
  slide(cols_[lgb].data(), pgb_.data());
  slide(cols_[li].data(), pi_.data());
  slide(cols_[lcy].data(), cy_.data());
  slide(cols_[lci].data(), ci_.data());
  slide(cols_[lpy].data(), rise_y_.data());
  slide(cols_[lpq].data(), rise_q_.data());
  slide(cols_[lpi].data(), rise_i_.data());
  // The columns' sums added up from the left, every lane at once (each lane
  // its own chain), so that a region's sum is one difference. Sums wrap
  // modulo 2^32, which leaves every difference exact.
  std::uint32_t run[lanes] = {};
  for (int l = 0; l < lanes; ++l) pre_[l][0] = 0;
  for (std::size_t x = 0; x < w; ++x)
    for (int l = 0; l < lanes; ++l) pre_[l][x + 1] = run[l] += cols_[l][x];
}

// ---- The accumulated readings' window ---------------------------------------------

// The buckets that leave the window by now are taken out of the runs' sums,
// and the bucket now starts empty. The window is the second before now; its
// edge is taken as uncertain by a millisecond either way, for the clocks of
// frames meant to be a second apart.
void Regions::buckets(std::uint32_t now) {
  constexpr std::uint64_t slack = 1000;
  const std::uint64_t t = clock_;
  const std::uint64_t edge = t > rule::second ? t - rule::second : 0;
  const std::uint64_t cur = t / bucket;
  if (cur > cur_ + nbuckets - 2) {
    // Longer than the window since the last frame: every change has left it.
    for (State& g : states_) g.al.sum = g.ar.sum = 0;
    std::fill(ringl_.begin(), ringl_.end(), 0);
    std::fill(ringr_.begin(), ringr_.end(), 0);
    out_ = cur;
  } else {
    // A bucket is wholly out once its last microsecond is at or before the edge.
    while (out_ < cur && (out_ + 1) * bucket + slack <= edge) {
      const std::size_t row = static_cast<std::size_t>(out_ % nbuckets) * count_;
      for (std::size_t r = 0; r < count_; ++r) {
        State& g = states_[r];
        const std::uint64_t b = out_;
        // a run's changes start at its own bucket; the ring holds nothing of it before
        const auto begun = [&](const Accum& a) {
          return a.sign != 0 && (t - static_cast<std::uint32_t>(now - a.start)) / bucket <= b;
        };
        if (begun(g.al)) g.al.sum -= ringl_[row + r];
        if (begun(g.ar)) g.ar.sum -= ringr_[row + r];
      }
      ++out_;
    }
    for (std::uint64_t k = cur_ + 1; k <= cur; ++k) {
      const std::size_t row = static_cast<std::size_t>(k % nbuckets) * count_;
      std::fill(ringl_.begin() + static_cast<std::ptrdiff_t>(row), ringl_.begin() + static_cast<std::ptrdiff_t>(row + count_), 0);
      std::fill(ringr_.begin() + static_cast<std::ptrdiff_t>(row), ringr_.begin() + static_cast<std::ptrdiff_t>(row + count_), 0);
    }
  }
  cur_ = cur;
  // The buckets the edge may fall in: from the first not wholly out to the
  // last that starts before the edge could be.
  unsure0_ = out_;
  unsure1_ = std::max(out_, std::min(cur + 1, (edge + slack) / bucket + 1));
}

// The part of a run's sum that may already have left the window: its
// changes in the buckets the window's edge may fall in. None when the run
// began after the edge.
std::int64_t Regions::unsure(const Accum& a, const std::vector<std::int32_t>& ring, std::size_t r) const {
  constexpr std::uint32_t slack = 1000;
  const std::uint32_t age = lastnow_ - a.start;
  if (age + slack < rule::second) return 0;
  const std::uint64_t begun = (clock_ - age) / bucket;
  std::int64_t s = 0;
  for (std::uint64_t k = std::max(unsure0_, begun); k < unsure1_; ++k)
    s += ring[static_cast<std::size_t>(k % nbuckets) * count_ + r];
  return s;
}

// One frame's change d of an accumulated reading (0 where less than a
// quarter of the region changed); whether a transition may have completed:
// the sum reaches the step now and may not have the frame before.
bool Regions::accumulate(Accum& a, std::vector<std::int32_t>& ring, std::size_t r, std::int64_t d, std::int64_t reach,
                         bool dark, std::uint32_t now) {
  if (d == 0) return false;  // a change of 0 goes with either sign and adds nothing
  const std::int8_t sign = d > 0 ? 1 : -1;
  const std::size_t slot = static_cast<std::size_t>(cur_ % nbuckets) * count_ + r;
  if (a.sign != sign) {  // the sign turned (or the first change): the sum starts again with this one
    a.sign = sign;
    a.sum = d;
    a.start = now;
    ring[slot] = static_cast<std::int32_t>(d);
    return sign * d >= reach && dark;
  }
  if (now - a.start > longago) a.start = now - longago;
  const std::int64_t before = sign * (a.sum - unsure(a, ring, r));  // at least what the window held the frame before
  a.sum += d;
  ring[slot] += static_cast<std::int32_t>(d);
  return sign * a.sum >= reach && before < reach && dark;
}

// ---- Asking and taking ---------------------------------------------------------

// Whether one frame's change d of an accumulated reading may complete a
// transition (as accumulate has it, changing nothing).
bool Regions::completes(const Accum& a, const std::vector<std::int32_t>& ring, std::size_t r, std::int64_t d,
                        std::int64_t reach, bool dark) const {
  if (d == 0 || !dark) return false;
  const std::int8_t sign = d > 0 ? 1 : -1;
  if (a.sign != sign) return sign * d >= reach;
  return sign * (a.sum + d) >= reach && sign * (a.sum - unsure(a, ring, r)) < reach;
}

// What region g's cooling readings allow of its pixels' changes: for each
// quantity and way, the least share (of whole) of the rises (or falls) that
// keeps every cooling reading short of its next transition, given the sums
// of the rises and falls under it were every pixel to go all the way. And
// whether going all the way would complete a transition of a cooling reading.
bool Regions::ask(const State& g, const Size& s, std::size_t r, const std::uint32_t* v, std::uint32_t now, Mu& mu) const {
  mu = Mu{};
  bool cool[readings];
  bool any = false;
  for (int k = 0; k < readings; ++k) any |= cool[k] = !g.budget[k].room(now);
  if (!any) return false;
  const auto y = static_cast<std::int32_t>(v[ly]);
  const std::int32_t q = static_cast<std::int32_t>(v[lr]) - static_cast<std::int32_t>(v[lgb]);
  const auto i = static_cast<std::int32_t>(v[li]);
  // The sums' rises and falls.
  const std::int64_t ry = v[lpy], rq = v[lpq], ri = v[lpi];
  const std::int64_t fy = ry - (std::int64_t{y} - g.y);
  const std::int64_t fq = rq - (std::int64_t{q} - g.q);
  const std::int64_t fi = ri - (std::int64_t{i} - g.i);
  const auto keep = [](std::uint16_t& m, std::int64_t room, std::int64_t moves) { m = std::min(m, within(room, moves)); };
  bool triggered = false;
  if (cool[plainlum]) {
    const Band<std::int32_t> b = generalband(g.lum, s.lum);
    if (b.rises) keep(mu.y[0], std::int64_t{b.up} - 1 - g.y, ry);
    if (b.falls) keep(mu.y[1], g.y - std::int64_t{b.down} - 1, fy);
    triggered |= general(g.lum, y, s.lum) != 0;
  }
  if (cool[plainred]) {
    // on the red quantity of the mean colour, max(0, R - (G + B))
    const Band<std::int32_t> b = redband(g.red, s.red);
    if (b.rises) keep(mu.q[0], std::int64_t{b.up} - 1 - g.q, rq);
    if (b.falls && b.down >= 0) keep(mu.q[1], g.q - std::int64_t{b.down} - 1, fq);
    const bool sat = v[lr] >= 4 * std::uint64_t{v[lgb]} && v[lr] > 0;
    triggered |= red(g.red, std::max(q, 0), sat, s.red) != 0;
  }
  // An accumulated reading: rising, a sum of rises reaches the step from
  // below, or a turn starts at it; falling the same way down.
  const auto accumulated = [&](const Accum& a, const std::vector<std::int32_t>& ring, std::uint16_t* m,
                               std::int64_t rises, std::int64_t falls, std::int64_t reach, std::int64_t darkup,
                               std::int64_t darkdown) {
    std::int64_t up = reach - 1, down = reach - 1;
    if (a.sign > 0) up = a.sum - unsure(a, ring, r) >= reach ? rises : reach - 1 - a.sum;
    if (a.sign < 0) down = -(a.sum - unsure(a, ring, r)) >= reach ? falls : reach - 1 + a.sum;
    keep(m[0], std::max(up, darkup), rises);
    keep(m[1], std::max(down, darkdown), falls);
  };
  if (cool[irislum] && 4 * std::int64_t{v[lcy]} >= s.area) {
    // luminance's transitions need the darker mean below 0.8: rising, the
    // mean before; falling, the one after
    const std::int64_t dark = s.lum.dark;
    accumulated(g.al, ringl_, mu.y, ry, fy, s.reachl, g.y >= dark ? ry : -1, g.y - dark);
    triggered |= completes(g.al, ringl_, r, std::int64_t{y} - g.y, s.reachl, std::min<std::int64_t>(y, g.y) < dark);
  }
  if (cool[irisred] && 4 * std::int64_t{v[lci]} >= s.area) {
    accumulated(g.ar, ringr_, mu.i, ri, fi, s.reachr, -1, -1);
    triggered |= completes(g.ar, ringr_, r, std::int64_t{i} - g.i, s.reachr, true);
  }
  return triggered;
}

// What is shown from now on, for region g: its readings follow it, and the
// transitions they complete are noted.
void Regions::take(State& g, const Size& s, std::size_t r, const std::uint32_t* v, std::uint32_t now) {
  const auto y = static_cast<std::int32_t>(v[ly]);
  const std::int32_t q = static_cast<std::int32_t>(v[lr]) - static_cast<std::int32_t>(v[lgb]);
  const auto i = static_cast<std::int32_t>(v[li]);
  const std::int32_t qpos = std::max(q, 0);
  const bool sat = v[lr] >= 4 * std::uint64_t{v[lgb]} && v[lr] > 0;  // R >= 0.8 (R + G + B)
  if (!seen_) {
    flash::commit(g.lum, y, false, 0);
    flash::commit(g.red, qpos, sat, 0);
    g.y = y;
    g.q = q;
    g.i = i;
    if (firstplace_)
      for (Budget& b : g.budget) b.note(now);
    return;
  }
  bool done[readings];
  const int tg = general(g.lum, y, s.lum);
  flash::commit(g.lum, y, false, tg);
  done[plainlum] = tg != 0;
  const int tr = red(g.red, qpos, sat, s.red);
  flash::commit(g.red, qpos, sat, tr);
  done[plainred] = tr != 0;
  const std::int64_t dy = 4 * std::int64_t{v[lcy]} >= s.area ? std::int64_t{y} - g.y : 0;
  done[irislum] = accumulate(g.al, ringl_, r, dy, s.reachl, std::min(y, g.y) < s.lum.dark, now);
  const std::int64_t di = 4 * std::int64_t{v[lci]} >= s.area ? std::int64_t{i} - g.i : 0;
  done[irisred] = accumulate(g.ar, ringr_, r, di, s.reachr, true, now);
  g.y = y;
  g.q = q;
  g.i = i;
  for (int k = 0; k < readings; ++k) {
    Budget& b = g.budget[k];
    if (done[k]) {
      if (!b.room(now)) ++overruns_;
      b.note(now);
      latest_ = now;
      any_ = true;
      if (b.n == rule::budget && static_cast<std::int32_t>(b.t[0] + rule::second - slack - fulluntil_) > 0)
        fulluntil_ = b.t[0] + rule::second - slack;
    } else if (b.n > 0 && now - b.t[b.n - 1] > longago) {
      b.n = 0;  // long past: forgotten before its times could wrap round to look recent
    }
  }
}

// Every region of every size: asked (what it allows, and whether it is
// triggered) or taken.
template <bool asking>
void Regions::pass(std::uint32_t now) {
  for (int y = 0; y < ny_; ++y) {
    rowsums(y);
    for (const Size& s : sizes_) {
      const std::size_t rw = static_cast<std::size_t>(s.rw);
      for (int l = 0; l < lanes; ++l) {
        const std::uint32_t* p = pre_[l].data();
        std::uint32_t* o = sums_[l].data();
        for (int x = 0; x < s.nx; ++x) o[x] = p[static_cast<std::size_t>(x) + rw] - p[x];
      }
      const std::size_t base = s.first + static_cast<std::size_t>(y) * static_cast<std::size_t>(s.nx);
      for (int x = 0; x < s.nx; ++x) {
        std::uint32_t v[lanes];
        for (int l = 0; l < lanes; ++l) v[l] = sums_[l][static_cast<std::size_t>(x)];
        const std::size_t r = base + static_cast<std::size_t>(x);
        if constexpr (asking) {
          Mu m;
          const bool t = ask(states_[r], s, r, v, now, m);
          asked_[r] = m;
          active_[r] = t;
          anytriggered_ |= t;
        } else {
          take(states_[r], s, r, v, now);
        }
      }
    }
  }
}

bool Regions::limit(std::uint32_t now, std::uint16_t* share) {
  const std::size_t n = static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_);
  std::fill(share, share + n, whole);
  if (!cooling(now)) return false;
  // the window as it will be for this frame's commit
  clock_ += now - lastnow_;
  lastnow_ = now;
  buckets(now);
  anytriggered_ = false;
  pass<true>(now);
  if (!anytriggered_) return false;
  // The regions that going all the way would trigger hold their pixels to
  // their shares; a region those shares reach, whose own sums then move
  // otherwise than all the way, is held to its own too, and so on until no
  // more are reached. A region never reached goes all the way, which it
  // allows; one reached keeps within its bounds whatever its pixels do
  // within their shares.
  for (;;) {
    spread(share);
    touched(share);
    bool more = false;
    for (std::size_t r = 0; r < count_; ++r)
      if (reached_[r] && !active_[r] && !asked_[r].all()) {
        active_[r] = 1;
        more = true;
      }
    if (!more) break;
  }
  return std::any_of(share, share + n, [](std::uint16_t v) { return v != whole; });
}

// The least of every window of k items of a padded sequence, each item len
// values wide (a value, or a row): out[j] is the least of items j to j + k - 1
// of in (items from 0 to n - 1, n >= k), for j from 0 to n - k. By blocks of
// k: the least from each block's start up to an item and from an item to the
// block's end, so every window is one of each (van Herk, Gil and Werman).
void Regions::windowmin(const std::uint16_t* in, std::size_t n, std::size_t len, std::size_t k, std::uint16_t* out) {
  std::vector<std::uint16_t>& fwd = fwd_;
  std::vector<std::uint16_t>& back = back_;
  fwd.resize(n * len);
  back.resize(n * len);
  for (std::size_t j = 0; j < n; ++j) {
    const std::uint16_t* a = in + j * len;
    std::uint16_t* f = fwd.data() + j * len;
    if (j % k == 0) {
      std::copy(a, a + len, f);
    } else {
      const std::uint16_t* p = f - len;
      for (std::size_t e = 0; e < len; ++e) f[e] = std::min(p[e], a[e]);
    }
  }
  for (std::size_t j = n; j-- > 0;) {
    const std::uint16_t* a = in + j * len;
    std::uint16_t* b = back.data() + j * len;
    if (j % k == k - 1 || j == n - 1) {
      std::copy(a, a + len, b);
    } else {
      const std::uint16_t* nx = b + len;
      for (std::size_t e = 0; e < len; ++e) b[e] = std::min(nx[e], a[e]);
    }
  }
  for (std::size_t j = 0; j + k <= n; ++j) {
    const std::uint16_t* b = back.data() + j * len;
    const std::uint16_t* f = fwd.data() + (j + k - 1) * len;
    std::uint16_t* o = out + j * len;
    for (std::size_t e = 0; e < len; ++e) o[e] = std::min(b[e], f[e]);
  }
}

// Each pixel's share: the least the active regions it lies in allow a
// change of its quantities' ways, of every size. The region at (x, y) covers
// the pixels from x to x + rw - 1 and from y to y + rh - 1, so a pixel's
// least is a window of rw positions along its row of positions, then of rh
// rows down its column; positions off the edges count as whole.
void Regions::spread(std::uint16_t* share) {
  const std::size_t w = static_cast<std::size_t>(w_), n = w * static_cast<std::size_t>(h_);
  const std::size_t rh = static_cast<std::size_t>(rh_), ny = static_cast<std::size_t>(ny_);
  std::fill(share, share + n, whole);
  for (int k = 0; k < 6; ++k) {  // luminance up and down, R - (G + B) up and down, IRIS's red up and down
    bool any = false;
    for (std::size_t r = 0; r < count_ && !any; ++r) any = active_[r] && asked_[r].at(k) != whole;
    if (!any) continue;
    std::fill(map_.begin(), map_.end(), whole);
    for (const Size& s : sizes_) {
      const std::size_t rw = static_cast<std::size_t>(s.rw), nx = static_cast<std::size_t>(s.nx);
      std::fill(across_.begin(), across_.end(), whole);
      for (std::size_t y = 0; y < ny; ++y) {
        std::fill(pad_.begin(), pad_.begin() + static_cast<std::ptrdiff_t>(nx + 2 * (rw - 1)), whole);
        bool some = false;
        for (std::size_t x = 0; x < nx; ++x) {
          const std::size_t r = s.first + y * nx + x;
          if (active_[r]) {
            const std::uint16_t m = asked_[r].at(k);
            pad_[x + rw - 1] = m;
            some |= m != whole;
          }
        }
        if (some) windowmin(pad_.data(), nx + 2 * (rw - 1), 1, rw, across_.data() + (y + rh - 1) * w);
      }
      windowmin(across_.data(), ny + 2 * (rh - 1), w, rh, down_.data());
      for (std::size_t i = 0; i < n; ++i) map_[i] = std::min(map_[i], down_[i]);
    }
    // the pixels that change the quantity that way take the map's share
    for (std::size_t i = 0; i < n; ++i) {
      bool way;
      switch (k) {
        case 0: way = rise_y_[i] > 0; break;
        case 1: way = cy_[i] && rise_y_[i] == 0; break;
        case 2: way = rise_q_[i] > 0; break;
        case 3: way = cq_[i] && rise_q_[i] == 0; break;
        case 4: way = rise_i_[i] > 0; break;
        default: way = ci_[i] && rise_i_[i] == 0; break;
      }
      if (way) share[i] = std::min(share[i], map_[i]);
    }
  }
}

// Which regions hold a pixel whose share is less than whole.
void Regions::touched(const std::uint16_t* share) {
  const std::size_t w = static_cast<std::size_t>(w_), rh = static_cast<std::size_t>(rh_), ny = static_cast<std::size_t>(ny_);
  // down first: each row of positions, the least of its rh rows of pixels
  windowmin(share, static_cast<std::size_t>(h_), w, rh, across_.data());
  for (const Size& s : sizes_) {
    const std::size_t rw = static_cast<std::size_t>(s.rw), nx = static_cast<std::size_t>(s.nx);
    for (std::size_t y = 0; y < ny; ++y) {
      windowmin(across_.data() + y * w, w, 1, rw, pad_.data());
      for (std::size_t x = 0; x < nx; ++x) reached_[s.first + y * nx + x] = pad_[x] != whole;
    }
  }
}

void Regions::commit(std::uint32_t now) {
  if (!seen_) {
    clock_ = 0;
    lastnow_ = now;
  } else if (now != lastnow_) {
    clock_ += now - lastnow_;
    lastnow_ = now;
    buckets(now);
  } else {
    buckets(now);
  }
  pass<false>(now);
  if (!seen_ && firstplace_) {
    latest_ = now;
    any_ = true;
  }
  seen_ = true;
  // The changes named are shown: what they rise and whether they changed are
  // this frame's alone; their values stay, as what those pixels show.
  const std::size_t w = static_cast<std::size_t>(w_);
  for (int y = 0; y < h_; ++y) {
    if (!dirty_[static_cast<std::size_t>(y)]) continue;
    dirty_[static_cast<std::size_t>(y)] = 0;
    const std::size_t a = static_cast<std::size_t>(y) * w;
    std::fill_n(cy_.begin() + static_cast<std::ptrdiff_t>(a), w, 0);
    std::fill_n(ci_.begin() + static_cast<std::ptrdiff_t>(a), w, 0);
    std::fill_n(cq_.begin() + static_cast<std::ptrdiff_t>(a), w, 0);
    std::fill_n(rise_y_.begin() + static_cast<std::ptrdiff_t>(a), w, 0);
    std::fill_n(rise_i_.begin() + static_cast<std::ptrdiff_t>(a), w, 0);
    std::fill_n(rise_q_.begin() + static_cast<std::ptrdiff_t>(a), w, 0);
  }
}

}  // namespace flash
