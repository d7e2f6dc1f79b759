#include "hosts/shared/flash/regions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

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

// Neither of the two has the opposite sign of the other.
bool samesign(std::int64_t a, std::int64_t b) { return !(((a < 0) & (b > 0)) | ((a > 0) & (b < 0))); }

// The change of a region's sum (of fixed-point values) as the ring keeps
// it: times per, a factor of 2^32 (the ring's units over the region's area
// and the values' unit), rounded; never rounded to no change.
std::int16_t ringchange(std::int64_t d, std::int64_t per) {
  if (d == 0) return 0;
  const std::int64_t q = (d * per + (std::int64_t{1} << 31)) >> 32;
  if (q == 0) return d > 0 ? 1 : -1;
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(q, -32767, 32767));
}

// Four lanes of 32 bits: the loops over a row that the compiler leaves
// scalar at -O2 (it cannot tell the rows apart), written four at a time.
using Lanes = std::int32_t __attribute__((vector_size(16)));
inline Lanes load(const std::int32_t* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store(std::int32_t* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

// col[x] += add[x] (- sub[x]) for n values.
void addrow(std::int32_t* col, const std::int32_t* add, int n) {
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    store(col + x, load(col + x) + load(add + x));
    store(col + x + 4, load(col + x + 4) + load(add + x + 4));
  }
  for (; x < n; ++x) col[x] += add[x];
}
void moverow(std::int32_t* col, const std::int32_t* add, const std::int32_t* sub, int n) {
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    store(col + x, load(col + x) + (load(add + x) - load(sub + x)));
    store(col + x + 4, load(col + x + 4) + (load(add + x + 4) - load(sub + x + 4)));
  }
  for (; x < n; ++x) col[x] += add[x] - sub[x];
}

// Sums of the rw x rh boxes of a w x h array whose corners lie in columns
// x0 to x1 - 1 and rows y0 to y1 - 1 (out is nx = w - rw + 1 to a row), by
// running column sums. Where a sum differs from the one out held, the
// region's byte in moved is set.
template <bool mark>
void boxes(const std::int32_t* px, int w, int rw, int rh, int x0, int x1, int y0, int y1, std::int32_t* out,
           std::int32_t* col, std::uint8_t* moved) {
  const int nx = w - rw + 1, cw = x1 - x0 + rw - 1;
  std::fill(col, col + cw, 0);
  for (int y = y0; y < y0 + rh; ++y) addrow(col, px + static_cast<std::size_t>(y) * w + x0, cw);
  for (int oy = y0; oy < y1; ++oy) {
    std::int32_t s = 0;
    for (int x = 0; x < rw; ++x) s += col[x];
    const std::size_t at = static_cast<std::size_t>(oy) * nx + x0;
    std::int32_t* o = out + at;
    std::uint8_t* m = moved + at;
    if (mark) m[0] |= o[0] != s;
    o[0] = s;
    for (int x = rw; x < cw; ++x) {
      s += col[x] - col[x - rw];
      if (mark) m[x - rw + 1] |= o[x - rw + 1] != s;
      o[x - rw + 1] = s;
    }
    if (oy + 1 < y1)
      moverow(col, px + static_cast<std::size_t>(oy + rh) * w + x0, px + static_cast<std::size_t>(oy) * w + x0, cw);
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
  for (auto* v : {&nl_, &ni_, &nu_, &ns_, &nc_, &nd_}) v->assign(n_, 0);
  changes_.clear();
  changes_.reserve(n_);
  for (auto* v : {&al_, &ai_, &au_, &as_, &ac_, &ad_, &lastl_, &lasti_, &lastu_, &lasts_, &dropl_, &dropr_})
    v->assign(regions_, 0);
  reg_.assign(regions_, Region{});
  budget_.assign(regions_ * readings, Budget{});
  runl_.assign(regions_, 0);
  runr_.assign(regions_, 0);
  asked_.assign(regions_, Asked{});
  {
    const double area = static_cast<double>(rw_) * rh_;
    area_ = static_cast<std::int64_t>(rw_) * rh_;
    // A pixel's values in fixed point, as fine as a region's sum of them
    // allows in 32 bits: 2^16 of luminance, 2^8 of the red quantity (at most
    // 320), 2^15 of R - G - B and 0.2 R - 0.8 G - 0.8 B (at most 2 either
    // way), coarser only in regions larger than the screen grid's.
    const auto fits = [&](double largest, double unit) {
      return std::max(1.0, std::min(unit, std::floor(2147483647.0 / (largest * area))));
    };
    unitl_ = fits(1, 65536);
    uniti_ = fits(320, 256);
    unitu_ = fits(2, 32768);
    meanl_ = 1.0 / (area * unitl_);
    meanq_ = 320.0 / (area * unitu_);
    darkl_ = 0.8 * area * unitl_;
    perl_ = std::llround(4294967296.0 * ringlum / (area * unitl_));
    perr_ = std::llround(4294967296.0 * ringred / (area * uniti_));
  }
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
  moved_.assign(regions_, 0);
  blockedat_.clear();
  blockedat_.reserve(regions_);
  wasblocked_.clear();
  wasblocked_.reserve(regions_);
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
    e.q = {static_cast<std::int32_t>(std::lround(l.lum * unitl_)),
           static_cast<std::int32_t>(std::lround((l.sat ? l.q : 0.0f) * uniti_)),
           static_cast<std::int32_t>(std::lround((r - g - b) * unitu_)),
           // >= 0 exactly where R >= 0.8 (R + G + B)
           static_cast<std::int32_t>(std::lround((0.2f * r - 0.8f * g - 0.8f * b) * unitu_))};
  }
  return e.q;
}

void Regions::sums() {
  std::uint8_t* m = moved_.data();
  for (auto [px, out] : {std::pair{&nl_, &al_}, {&ni_, &ai_}, {&nu_, &au_}, {&ns_, &as_}, {&nc_, &ac_}, {&nd_, &ad_}})
    boxes<false>(px->data(), w_, rw_, rh_, 0, nx_, 0, ny_, out->data(), col_.data(), m);
}

void Regions::sums(int x0, int x1, int y0, int y1) {
  std::uint8_t* m = moved_.data();
  for (auto [px, out] : {std::pair{&nl_, &al_}, {&ni_, &ai_}, {&nu_, &au_}, {&ns_, &as_}, {&nc_, &ac_}, {&nd_, &ad_}})
    boxes<true>(px->data(), w_, rw_, rh_, x0, x1, y0, y1, out->data(), col_.data(), m);
}

// No pixel's luminance or red quantity changed (so neither did their sums),
// the mean colour is the same, and nothing leaves an accumulated sum: no
// reading can move.
__attribute__((always_inline)) inline bool Regions::unchanged(std::size_t r) const {
  return (ac_[r] | ad_[r] | dropl_[r] | dropr_[r]) == 0 && au_[r] == lastu_[r] && as_[r] == lasts_[r];
}

// The four readings of region r for what is asked, worked out: what
// showing it would do, not yet taken.
__attribute__((always_inline)) inline void Regions::ask(std::size_t r, Asked& a) const {
  const Region& g = reg_[r];
  const std::int32_t l = al_[r], u = au_[r], sv = as_[r];
  // plain: the mean luminance, the red quantity and saturation of the mean colour
  a.v = static_cast<float>(l * meanl_);
  a.found[plainlum] = static_cast<std::int8_t>(general(g.lum, a.v));
  a.q = static_cast<float>(std::max(0.0, u * meanq_));
  a.sat = sv > 0 || (sv == 0 && u > 0);
  a.found[plainred] = static_cast<std::int8_t>(red(g.red, a.q, a.sat));
  // accumulated: a change counts when a quarter of the pixels changed
  const std::int64_t changedl = ac_[r], changedr = ad_[r];
  a.dl = 4 * changedl >= area_ ? ringchange(std::int64_t{l} - lastl_[r], perl_) : 0;
  a.dr = 4 * changedr >= area_ ? ringchange(std::int64_t{ai_[r]} - lasti_[r], perr_) : 0;
  a.runl = samesign(g.accl, a.dl);
  a.runr = samesign(g.accr, a.dr);
  a.accl = a.runl ? g.accl - dropl_[r] + a.dl : a.dl;
  a.accr = a.runr ? g.accr - dropr_[r] + a.dr : a.dr;
  a.found[accumlum] = 0;
  a.found[accumred] = 0;
  if (std::abs(a.accl) >= reachlum && !(samesign(g.accl, a.accl) && std::abs(g.accl) >= reachlum) &&
      std::min(l, lastl_[r]) < darkl_)
    a.found[accumlum] = a.accl > 0 ? 1 : -1;
  if (std::abs(a.accr) >= reachred && !(samesign(g.accr, a.accr) && std::abs(g.accr) >= reachred))
    a.found[accumred] = a.accr > 0 ? 1 : -1;
}

// Whether what is asked of region r would complete a transition its budget
// has no room for; each such is marked in the block maps.
inline bool Regions::blocks(std::size_t r, const Asked& a, std::uint32_t now) {
  static constexpr int quantity[readings] = {0, 2, 0, 1};  // the pixels' values that move a reading: luminance, R - G - B, red quantity
  if ((a.found[0] | a.found[1] | a.found[2] | a.found[3]) == 0) return false;  // most often: no transition at all
  bool blocked = false;
  for (int k = 0; k < readings; ++k) {
    const Budget& b = budget_[r * readings + static_cast<std::size_t>(k)];
    if (!a.found[k] || b.n < most || now - b.t[0] >= second) continue;
    const int d = a.found[k] > 0 ? 0 : 1;
    block_[quantity[k]][d][r] = 1;
    blocked_[quantity[k]][d] = true;
    blocked = true;
  }
  return blocked;
}

// What was asked of region r is shown.
__attribute__((always_inline)) inline void Regions::take(std::size_t r, const Asked& a, std::uint32_t now, std::size_t slot) {
  Region& g = reg_[r];
  flash::commit(g.lum, a.v, false, a.found[plainlum]);
  flash::commit(g.red, a.q, a.sat, a.found[plainred]);
  g.accl = a.accl;
  g.accr = a.accr;
  if (!a.runl) runl_[r] = frame_;
  if (!a.runr) runr_[r] = frame_;
  ringl_[slot + r] = a.dl;
  ringr_[slot + r] = a.dr;
  lastl_[r] = al_[r];
  lasti_[r] = ai_[r];
  lastu_[r] = au_[r];
  lasts_[r] = as_[r];
  for (int k = 0; k < readings; ++k)
    if (a.found[k]) {
      place(budget_[r * readings + static_cast<std::size_t>(k)], now);
      latest_ = now;
      any_ = true;
    }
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
      if (runl_[r] <= oldest_) dropl_[r] += ringl_[slot + r];
      if (runr_[r] <= oldest_) dropr_[r] += ringr_[slot + r];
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
  // What is asked, pixel by pixel: the values of a pixel that changes, its
  // old ones kept; the others keep theirs.
  for (const Change& c : changes_) nc_[c.i] = nd_[c.i] = 0;
  changes_.clear();
  for (std::size_t i = 0; i < n_; ++i) {
    const std::uint32_t c = next[i] & 0xFFFFFFu;
    if (seen_ && c == shown_[i]) continue;
    const Quantities& q = quantities(c);
    const std::int32_t wasl = nl_[i], wasi = ni_[i];
    changes_.push_back({static_cast<std::uint32_t>(i), {wasl, wasi, nu_[i], ns_[i]}});
    nl_[i] = q.lum;
    ni_[i] = q.iris;
    nu_[i] = q.u;
    ns_[i] = q.s;
    nc_[i] = seen_ && q.lum != wasl;
    nd_[i] = seen_ && q.iris != wasi;
  }
  if (!seen_) {
    sums();
    return 0;  // the first picture: nothing to hold it against
  }
  if (leftat_ != frame_ || !left_) {  // once a frame, however often it is asked again
    leaving(now);
    leftat_ = frame_;
    left_ = true;
  }
  // The first round asks every region that changes.
  sums();
  blockedat_.clear();
  for (std::size_t r = 0; r < regions_; ++r)
    if (!unchanged(r)) {
      ask(r, asked_[r]);
      if (blocks(r, asked_[r], now)) blockedat_.push_back(static_cast<std::uint32_t>(r));
    }
  std::size_t count = 0;
  for (int round = 0;; ++round) {
    if (blockedat_.empty()) {
      mostrounds_ = std::max(mostrounds_, round);
      break;
    }
    count += hold(round < rounds_by_direction, held);
    // Only the sums of regions over a pixel just held can move: those of
    // the regions with a corner in the held pixels' box, widened by a
    // region. The others read as they did, and a region blocked before
    // whose sums did not move is blocked again.
    const int x0 = std::max(0, kx0_ - rw_ + 1), x1 = std::min(nx_, kx1_ + 1);
    const int y0 = std::max(0, ky0_ - rh_ + 1), y1 = std::min(ny_, ky1_ + 1);
    if (x0 < x1 && y0 < y1) sums(x0, x1, y0, y1);
    wasblocked_.swap(blockedat_);
    blockedat_.clear();
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const std::size_t r = static_cast<std::size_t>(y) * nx_ + x;
        if (!moved_[r] || unchanged(r)) continue;
        ask(r, asked_[r]);
        if (blocks(r, asked_[r], now)) blockedat_.push_back(static_cast<std::uint32_t>(r));
      }
    for (const std::uint32_t r : wasblocked_)
      if (!moved_[r] && blocks(r, asked_[r], now)) blockedat_.push_back(r);
    for (int y = y0; y < y1; ++y) std::fill_n(&moved_[static_cast<std::size_t>(y) * nx_ + x0], x1 - x0, 0);
  }
  return count;
}

// A changed pixel keeps its colour after all.
inline void Regions::keep(const Change& ch, std::uint8_t* held) {
  const std::size_t i = ch.i;
  next_[i] = (next_[i] & 0xFF000000u) | shown_[i];
  nl_[i] = ch.was.lum;
  ni_[i] = ch.was.iris;
  nu_[i] = ch.was.u;
  ns_[i] = ch.was.s;
  nc_[i] = nd_[i] = 0;
  if (held) held[i] = 1;
}

// Holds back the pixels under the regions marked: those that move the way
// marked, or, once that has not been enough, every changed one. Clears the
// marks. Returns how many were held.
std::size_t Regions::hold(bool bydirection, std::uint8_t* held) {
  const int sx = nx_ + 1;
  // The marks in use: their summed-area tables, the marks cleared.
  struct Active {
    const std::int32_t* cover;
    int q, d;
  } active[6];
  int actives = 0;
  for (int q = 0; q < 3; ++q)
    for (int d = 0; d < 2; ++d) {
      if (!blocked_[q][d]) continue;
      blocked_[q][d] = false;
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
      active[actives++] = {c.data(), q, d};
    }
  std::size_t count = 0;
  // The changes come in the order of the pixels: their rows are followed.
  int y = 0;
  std::size_t rowstart = 0;
  const auto w = static_cast<std::size_t>(w_);
  std::size_t y0 = 0, y1 = sx;  // the rows of the regions over row y, as offsets into the tables
  int kx0 = w_, kx1 = -1, ky0 = h_, ky1 = -1;  // the box of the pixels held
  for (const Change& ch : changes_) {
    const std::size_t i = ch.i;
    if ((next_[i] & 0xFFFFFFu) == shown_[i]) continue;  // held already
    if (i >= rowstart + w) {
      do {
        rowstart += w;
        ++y;
      } while (i >= rowstart + w);
      y0 = static_cast<std::size_t>(std::max(0, y - rh_ + 1)) * sx;
      y1 = static_cast<std::size_t>(std::min(y, ny_ - 1) + 1) * sx;
    }
    const int x = static_cast<int>(i - rowstart);
    const int x0 = std::max(0, x - rw_ + 1), x1 = std::min(x, nx_ - 1) + 1;
    bool stop = false;
    for (int k = 0; k < actives && !stop; ++k) {
      const std::int32_t* c = active[k].cover;
      if (c[y1 + x1] - c[y0 + x1] - c[y1 + x0] + c[y0 + x0] == 0) continue;
      if (!bydirection) {
        stop = true;
        break;
      }
      const int q = active[k].q;
      const std::int32_t move = q == 0 ? nl_[i] - ch.was.lum : q == 1 ? ni_[i] - ch.was.iris : nu_[i] - ch.was.u;
      stop = active[k].d == 0 ? move > 0 : move < 0;
    }
    if (!stop) continue;
    keep(ch, held);
    kx0 = std::min(kx0, x);
    kx1 = std::max(kx1, x);
    ky1 = y;  // the rows come in order
    if (count++ == 0) ky0 = y;
  }
  if (count == 0) {
    // Nothing under the marks moves the way marked (a change of a region's
    // mean colour's saturation alone, say): every changed pixel keeps its
    // colour, which completes nothing anywhere.
    for (const Change& ch : changes_) {
      if ((next_[ch.i] & 0xFFFFFFu) == shown_[ch.i]) continue;
      keep(ch, held);
      const int x = static_cast<int>(ch.i % w), y = static_cast<int>(ch.i / w);
      kx0 = std::min(kx0, x);
      kx1 = std::max(kx1, x);
      ky0 = std::min(ky0, y);
      ky1 = std::max(ky1, y);
      ++count;
    }
  }
  kx0_ = kx0;
  kx1_ = kx1;
  ky0_ = ky0;
  ky1_ = ky1;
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
      const float v = static_cast<float>(al_[r] / (n * unitl_));
      const float q = static_cast<float>(std::max(0.0, au_[r] / (n * unitu_) * 320.0));
      flash::commit(g.lum, v, false, 0);
      flash::commit(g.red, q, as_[r] > 0 || (as_[r] == 0 && au_[r] > 0), 0);
      runl_[r] = runr_[r] = frame_;
      lastl_[r] = al_[r];
      lasti_[r] = ai_[r];
      lastu_[r] = au_[r];
      lasts_[r] = as_[r];
      if (firstplace_)
        for (int k = 0; k < readings; ++k) place(budget_[r * readings + static_cast<std::size_t>(k)], now);
    }
    if (firstplace_) {
      latest_ = now;
      any_ = true;
    }
    seen_ = true;
  } else {
    // the last round asked every region that changes what is now shown
    const std::size_t at = slot * regions_;
    for (std::size_t r = 0; r < regions_; ++r)
      if (!unchanged(r)) take(r, asked_[r], now, at);
  }
  for (const Change& ch : changes_) shown_[ch.i] = next_[ch.i] & 0xFFFFFFu;
  ++frame_;
}

}  // namespace flash
