#include "hosts/shared/flash/regions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace flash {

namespace {

// The accumulated readings keep each frame's change of a region's mean in
// 16 bits: a change of the mean luminance of 1 is this many units, and of
// the mean red quantity of 1 this many.
constexpr double ringlum = 32767.0;
constexpr double ringred = 100.0;
constexpr std::int32_t reachlum = 3277;  // 0.1, rounded up
constexpr std::int32_t reachred = 2000;  // 20
constexpr std::uint32_t second = 1000000u;
constexpr int rounds_by_direction = 4;  // rounds holding only the pixels that move the blocked way

bool samesign(std::int64_t a, std::int64_t b) { return (a <= 0 && b <= 0) || (a >= 0 && b >= 0); }

// The change of a sum of n pixels' fixed-point values (one unit 1/unit),
// as the ring keeps it: rounded, but never rounded to no change.
std::int16_t ringchange(std::int64_t d, double n, double unit, double scale) {
  if (d == 0) return 0;
  long long q = std::llround(static_cast<double>(d) * scale / (n * unit));
  if (q == 0) q = d > 0 ? 1 : -1;
  return static_cast<std::int16_t>(std::clamp(q, -32767LL, 32767LL));
}

// Sums of every rw x rh box of a w x h array, by running column sums.
void boxes(const std::int32_t* px, int w, int h, int rw, int rh, std::int32_t* out, std::int32_t* col) {
  const int nx = w - rw + 1, ny = h - rh + 1;
  std::fill(col, col + w, 0);
  for (int y = 0; y < rh; ++y) {
    const std::int32_t* row = px + static_cast<std::size_t>(y) * w;
    for (int x = 0; x < w; ++x) col[x] += row[x];
  }
  for (int oy = 0; oy < ny; ++oy) {
    std::int32_t s = 0;
    for (int x = 0; x < rw; ++x) s += col[x];
    std::int32_t* o = out + static_cast<std::size_t>(oy) * nx;
    o[0] = s;
    for (int x = rw; x < w; ++x) {
      s += col[x] - col[x - rw];
      o[x - rw + 1] = s;
    }
    if (oy + 1 < ny) {
      const std::int32_t* add = px + static_cast<std::size_t>(oy + rh) * w;
      const std::int32_t* sub = px + static_cast<std::size_t>(oy) * w;
      for (int x = 0; x < w; ++x) col[x] += add[x] - sub[x];
    }
  }
}

}  // namespace

void Regions::reset(int w, int h) {
  w_ = std::max(1, w);
  h_ = std::max(1, h);
  rw_ = std::max(1, (w_ + 2) / 3);
  rh_ = std::max(1, (h_ + 2) / 3);
  nx_ = w_ - rw_ + 1;
  ny_ = h_ - rh_ + 1;
  n_ = static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_);
  regions_ = static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_);
  seen_ = any_ = false;
  latest_ = 0;
  mostrounds_ = 0;
  shown_.assign(n_, 0);
  for (auto* v : {&sl_, &si_, &su_, &ss_, &nl_, &ni_, &nu_, &ns_, &nc_}) v->assign(n_, 0);
  for (auto* v : {&al_, &ai_, &au_, &as_, &ac_, &lastl_, &lasti_, &lastu_, &lasts_, &dropl_, &dropr_})
    v->assign(regions_, 0);
  reg_.assign(regions_, Region{});
  slots_ = 64;
  ringl_.assign(slots_ * regions_, 0);
  ringr_.assign(slots_ * regions_, 0);
  ringt_.assign(slots_, 0);
  frame_ = oldest_ = 0;
  for (auto& q : block_)
    for (auto& d : q) d.assign(regions_, 0);
  for (auto& q : cover_)
    for (auto& d : q) d.assign(static_cast<std::size_t>(nx_ + 1) * static_cast<std::size_t>(ny_ + 1), 0);
  col_.assign(static_cast<std::size_t>(w_), 0);
  cache_.assign(4096, Cached{});
}

const Regions::Quantities& Regions::quantities(std::uint32_t c) {
  c &= 0xFFFFFFu;
  Cached& e = cache_[(c * 2654435761u) >> 20];
  if (e.c != c) {
    const Light l = light(c);
    const float r = linear(static_cast<std::uint8_t>(c >> 16)), g = linear(static_cast<std::uint8_t>(c >> 8)),
                b = linear(static_cast<std::uint8_t>(c));
    e.c = c;
    e.q = {static_cast<std::int32_t>(std::lround(l.lum * 65536.0)),
           static_cast<std::int32_t>(std::lround((l.sat ? l.q : 0.0f) * 256.0)),
           static_cast<std::int32_t>(std::lround((r - g - b) * 32768.0)),
           // >= 0 exactly where R >= 0.8 (R + G + B)
           static_cast<std::int32_t>(std::lround((0.2f * r - 0.8f * g - 0.8f * b) * 32768.0))};
  }
  return e.q;
}

void Regions::sums() {
  boxes(nl_.data(), w_, h_, rw_, rh_, al_.data(), col_.data());
  boxes(ni_.data(), w_, h_, rw_, rh_, ai_.data(), col_.data());
  boxes(nu_.data(), w_, h_, rw_, rh_, au_.data(), col_.data());
  boxes(ns_.data(), w_, h_, rw_, rh_, as_.data(), col_.data());
  boxes(nc_.data(), w_, h_, rw_, rh_, ac_.data(), col_.data());
}

bool Regions::unchanged(std::size_t r) const {
  return ac_[r] == 0 && al_[r] == lastl_[r] && ai_[r] == lasti_[r] && au_[r] == lastu_[r] && as_[r] == lasts_[r] &&
         dropl_[r] == 0 && dropr_[r] == 0;
}

// The four readings of region r for what is asked: with commit, taken as
// shown; without, whether one would complete a transition its budget has no
// room for, each such marked in the block maps.
bool Regions::evaluate(std::size_t r, std::uint32_t now, bool commit) {
  Region& g = reg_[r];
  const std::int64_t area = static_cast<std::int64_t>(rw_) * rh_;
  const double n = static_cast<double>(area);
  // plain: the mean luminance, the red quantity and saturation of the mean colour
  const float v = static_cast<float>(al_[r] / (n * 65536.0));
  const int tl = general(g.lum, v);
  const float q = static_cast<float>(std::max(0.0, au_[r] / (n * 32768.0) * 320.0));
  const bool sat = as_[r] > 0 || (as_[r] == 0 && au_[r] > 0);
  const int tr = red(g.red, q, sat);
  // accumulated: a change counts when a quarter of the pixels changed
  const std::int64_t changedl = ac_[r] & 0xFFFF, changedr = ac_[r] >> 16;
  const std::int16_t dl = 4 * changedl >= area ? ringchange(std::int64_t{al_[r]} - lastl_[r], n, 65536.0, ringlum) : 0;
  const std::int16_t dr = 4 * changedr >= area ? ringchange(std::int64_t{ai_[r]} - lasti_[r], n, 256.0, ringred) : 0;
  const bool runl = samesign(g.accl, dl), runr = samesign(g.accr, dr);
  const std::int32_t accl = runl ? g.accl - dropl_[r] + dl : dl;
  const std::int32_t accr = runr ? g.accr - dropr_[r] + dr : dr;
  const bool darker = std::min(al_[r], lastl_[r]) < 0.8 * n * 65536.0;
  const int ta = !(samesign(g.accl, accl) && std::abs(g.accl) >= reachlum) && std::abs(accl) >= reachlum && darker
                     ? (accl > 0 ? 1 : -1)
                     : 0;
  const int tq =
      !(samesign(g.accr, accr) && std::abs(g.accr) >= reachred) && std::abs(accr) >= reachred ? (accr > 0 ? 1 : -1) : 0;
  const int found[readings] = {tl, tr, ta, tq};
  if (!commit) {
    static constexpr int quantity[readings] = {0, 2, 0, 1};  // which pixels move a reading: luminance, R - G - B, red quantity
    bool blocked = false;
    for (int k = 0; k < readings; ++k) {
      const Budget& b = g.budget[k];
      if (!found[k] || b.n < most || now - b.t[0] >= second) continue;
      const int d = found[k] > 0 ? 0 : 1;
      block_[quantity[k]][d][r] = 1;
      blocked_[quantity[k]][d] = true;
      blocked = true;
    }
    return blocked;
  }
  flash::commit(g.lum, v, false, tl);
  flash::commit(g.red, q, sat, tr);
  g.accl = accl;
  g.accr = accr;
  if (!runl) g.runl = frame_;
  if (!runr) g.runr = frame_;
  const std::size_t slot = static_cast<std::size_t>(frame_ % slots_) * regions_;
  ringl_[slot + r] = dl;
  ringr_[slot + r] = dr;
  lastl_[r] = al_[r];
  lasti_[r] = ai_[r];
  lastu_[r] = au_[r];
  lasts_[r] = as_[r];
  for (int k = 0; k < readings; ++k)
    if (found[k]) {
      place(g.budget[k], now);
      latest_ = now;
      any_ = true;
    }
  return false;
}

void Regions::place(Budget& b, std::uint32_t now) {
  if (b.n < most) {
    b.t[b.n++] = now;
    return;
  }
  for (int i = 1; i < most; ++i) b.t[i - 1] = b.t[i];
  b.t[most - 1] = now;
}

// The frames that leave the last second now: what each took part in of a
// region's accumulated sum leaves it.
void Regions::leaving(std::uint32_t now) {
  std::fill(dropl_.begin(), dropl_.end(), 0);
  std::fill(dropr_.begin(), dropr_.end(), 0);
  while (oldest_ < frame_ && now - ringt_[oldest_ % slots_] >= second) {
    const std::size_t slot = static_cast<std::size_t>(oldest_ % slots_) * regions_;
    for (std::size_t r = 0; r < regions_; ++r) {
      if (reg_[r].runl <= oldest_) dropl_[r] += ringl_[slot + r];
      if (reg_[r].runr <= oldest_) dropr_[r] += ringr_[slot + r];
    }
    ++oldest_;
  }
  if (frame_ - oldest_ >= slots_) grow();
}

// More frames in a second than the window has slots: twice the slots, the
// frames kept where they belong.
void Regions::grow() {
  const std::uint64_t more = slots_ * 2;
  std::vector<std::int16_t> l(more * regions_, 0), r(more * regions_, 0);
  std::vector<std::uint32_t> t(more, 0);
  for (std::uint64_t f = oldest_; f < frame_; ++f) {
    const std::size_t from = static_cast<std::size_t>(f % slots_), to = static_cast<std::size_t>(f % more);
    std::memcpy(&l[to * regions_], &ringl_[from * regions_], regions_ * sizeof(std::int16_t));
    std::memcpy(&r[to * regions_], &ringr_[from * regions_], regions_ * sizeof(std::int16_t));
    t[to] = ringt_[from];
  }
  ringl_.swap(l);
  ringr_.swap(r);
  ringt_.swap(t);
  slots_ = more;
}

std::size_t Regions::limit(std::uint32_t* next, std::uint32_t now, std::uint8_t* held) {
  next_ = next;
  // What is asked, pixel by pixel; a pixel that keeps its colour keeps its values.
  for (std::size_t i = 0; i < n_; ++i) {
    const std::uint32_t c = next[i] & 0xFFFFFFu;
    if (seen_ && c == shown_[i]) {
      nl_[i] = sl_[i];
      ni_[i] = si_[i];
      nu_[i] = su_[i];
      ns_[i] = ss_[i];
      nc_[i] = 0;
      continue;
    }
    const Quantities& q = quantities(c);
    nl_[i] = q.lum;
    ni_[i] = q.iris;
    nu_[i] = q.u;
    ns_[i] = q.s;
    nc_[i] = seen_ ? (q.lum != sl_[i]) + ((q.iris != si_[i]) << 16) : 0;
  }
  if (!seen_) {
    sums();
    return 0;  // the first picture: nothing to hold it against
  }
  leaving(now);
  std::size_t count = 0;
  for (int round = 0;; ++round) {
    sums();
    bool any = false;
    for (std::size_t r = 0; r < regions_; ++r)
      if (!unchanged(r)) any |= evaluate(r, now, false);
    if (!any) {
      mostrounds_ = std::max(mostrounds_, round);
      break;
    }
    count += hold(round < rounds_by_direction, held);
  }
  return count;
}

// Holds back the pixels under the regions marked: those that move the way
// marked, or, once that has not been enough, every changed one. Clears the
// marks. Returns how many were held.
std::size_t Regions::hold(bool bydirection, std::uint8_t* held) {
  const int sx = nx_ + 1;
  bool active[3][2] = {};
  for (int q = 0; q < 3; ++q)
    for (int d = 0; d < 2; ++d) {
      if (!blocked_[q][d]) continue;
      active[q][d] = true;
      blocked_[q][d] = false;
      // the summed-area table of the marks, then the marks cleared
      std::vector<std::int32_t>& c = cover_[q][d];
      std::vector<std::uint8_t>& b = block_[q][d];
      for (int y = 0; y < ny_; ++y) {
        std::int32_t row = 0;
        for (int x = 0; x < nx_; ++x) {
          row += b[static_cast<std::size_t>(y) * nx_ + x];
          c[static_cast<std::size_t>(y + 1) * sx + x + 1] = c[static_cast<std::size_t>(y) * sx + x + 1] + row;
        }
      }
      std::fill(b.begin(), b.end(), 0);
    }
  std::size_t count = 0;
  for (int y = 0; y < h_; ++y) {
    const int y0 = std::max(0, y - rh_ + 1), y1 = std::min(y, ny_ - 1) + 1;
    for (int x = 0; x < w_; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * w_ + x;
      if ((next_[i] & 0xFFFFFFu) == shown_[i]) continue;
      const int x0 = std::max(0, x - rw_ + 1), x1 = std::min(x, nx_ - 1) + 1;
      bool stop = false;
      for (int q = 0; q < 3 && !stop; ++q)
        for (int d = 0; d < 2 && !stop; ++d) {
          if (!active[q][d]) continue;
          const std::vector<std::int32_t>& c = cover_[q][d];
          const std::int32_t under = c[static_cast<std::size_t>(y1) * sx + x1] - c[static_cast<std::size_t>(y0) * sx + x1] -
                                     c[static_cast<std::size_t>(y1) * sx + x0] + c[static_cast<std::size_t>(y0) * sx + x0];
          if (under == 0) continue;
          if (!bydirection) {
            stop = true;
            continue;
          }
          const std::int32_t move = q == 0 ? nl_[i] - sl_[i] : q == 1 ? ni_[i] - si_[i] : nu_[i] - su_[i];
          stop = d == 0 ? move > 0 : move < 0;
        }
      if (!stop) continue;
      next_[i] = (next_[i] & 0xFF000000u) | shown_[i];
      nl_[i] = sl_[i];
      ni_[i] = si_[i];
      nu_[i] = su_[i];
      ns_[i] = ss_[i];
      nc_[i] = 0;
      if (held) held[i] = 1;
      ++count;
    }
  }
  if (count == 0) {
    // Nothing under the marks moves the way marked (a change of a region's
    // mean colour's saturation alone, say): every changed pixel keeps its
    // colour, which completes nothing anywhere.
    for (std::size_t i = 0; i < n_; ++i) {
      if ((next_[i] & 0xFFFFFFu) == shown_[i]) continue;
      next_[i] = (next_[i] & 0xFF000000u) | shown_[i];
      nl_[i] = sl_[i];
      ni_[i] = si_[i];
      nu_[i] = su_[i];
      ns_[i] = ss_[i];
      nc_[i] = 0;
      if (held) held[i] = 1;
      ++count;
    }
  }
  return count;
}

void Regions::commit(std::uint32_t now) {
  const std::size_t slot = static_cast<std::size_t>(frame_ % slots_);
  std::fill(ringl_.begin() + static_cast<std::ptrdiff_t>(slot * regions_),
            ringl_.begin() + static_cast<std::ptrdiff_t>((slot + 1) * regions_), 0);
  std::fill(ringr_.begin() + static_cast<std::ptrdiff_t>(slot * regions_),
            ringr_.begin() + static_cast<std::ptrdiff_t>((slot + 1) * regions_), 0);
  ringt_[slot] = now;
  if (!seen_) {
    // The first picture: every reading starts from it.
    for (std::size_t r = 0; r < regions_; ++r) {
      Region& g = reg_[r];
      g = Region{};
      const double n = static_cast<double>(rw_) * rh_;
      const float v = static_cast<float>(al_[r] / (n * 65536.0));
      const float q = static_cast<float>(std::max(0.0, au_[r] / (n * 32768.0) * 320.0));
      flash::commit(g.lum, v, false, 0);
      flash::commit(g.red, q, as_[r] > 0 || (as_[r] == 0 && au_[r] > 0), 0);
      g.runl = g.runr = frame_;
      lastl_[r] = al_[r];
      lasti_[r] = ai_[r];
      lastu_[r] = au_[r];
      lasts_[r] = as_[r];
      if (firstplace_)
        for (auto& b : g.budget) place(b, now);
    }
    if (firstplace_) {
      latest_ = now;
      any_ = true;
    }
    seen_ = true;
  } else {
    for (std::size_t r = 0; r < regions_; ++r)
      if (!unchanged(r)) evaluate(r, now, true);
  }
  for (std::size_t i = 0; i < n_; ++i) shown_[i] = next_[i] & 0xFFFFFFu;
  sl_.swap(nl_);
  si_.swap(ni_);
  su_.swap(nu_);
  ss_.swap(ns_);
  ++frame_;
}

}  // namespace flash
