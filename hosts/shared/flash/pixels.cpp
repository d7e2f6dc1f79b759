#include "hosts/shared/flash/pixels.h"

#include <algorithm>
#include <cstring>

#include "hosts/shared/flash/grid.h"
#include "hosts/shared/flash/lab.h"
#include "hosts/shared/screen/dac.h"

namespace flash {

namespace {

constexpr std::uint32_t unseen = 0xFFFFFFFFu;

bool roomfor(std::uint32_t at, std::uint32_t now) { return now - at >= rule::spacing; }

// Whether eight pixels as the grid has them (0xFFRRGGBB) show what they
// showed (0xRRGGBB; a pixel not yet shown, 0xFFFFFFFF, never does), two at
// a time: each pair differs from what it showed by the top bytes alone.
static_assert(gridw % 8 == 0, "a row is whole groups of eight");
inline bool same8(const std::uint32_t* o, const std::uint32_t* sh) {
  std::uint64_t a[4], b[4];
  std::memcpy(a, o, sizeof a);
  std::memcpy(b, sh, sizeof b);
  constexpr std::uint64_t top = 0xFF000000FF000000ull;
  return ((a[0] ^ b[0] ^ top) | (a[1] ^ b[1] ^ top) | (a[2] ^ b[2] ^ top) | (a[3] ^ b[3] ^ top)) == 0;
}

Lin mix(const Lin& a, const Lin& b, double k) { return {a.r + k * (b.r - a.r), a.g + k * (b.g - a.g), a.b + k * (b.b - a.b)}; }

// c at relative luminance goal, its chromaticity kept: scaled in linear
// light; lighter than its brightest channel allows, that channel full and the
// rest mixed with white.
Lin atluminance(Lin c, double goal) {
  goal = std::clamp(goal, 0.0, 1.0);
  const double y = lum(c);
  if (y <= 0) return {goal, goal, goal};
  double k = goal / y;
  const double top = std::max({c.r, c.g, c.b});
  if (top * k <= 1) return {c.r * k, c.g * k, c.b * k};
  c = {c.r / top, c.g / top, c.b / top};
  const double y1 = lum(c);
  const double a = y1 < 1 ? (goal - y1) / (1 - y1) : 0;
  return mix(c, {1, 1, 1}, std::clamp(a, 0.0, 1.0));
}

// c moved at the same luminance by d: green and blue up by d, red down by d
// times the luminance's green-and-blue weight over its red weight (a
// negative d the other way). R - G - B falls by 5.7 d; R falls against
// 0.8 of the sum of the three by 2.34 d.
constexpr double redweight = 0.2126, gbweight = 0.7152 + 0.0722;
Lin across(const Lin& c, double d) { return {c.r - d * gbweight / redweight, c.g + d, c.b + d}; }
bool inside(const Lin& c) {
  return c.r >= 0 && c.r <= 1 && c.g >= 0 && c.g <= 1 && c.b >= 0 && c.b <= 1;
}

}  // namespace

bool Pixels::allows(const Past& p, const Light& l, std::uint32_t now, int& g, int& r) {
  g = general(p.lum, l.lum, pixelsteps);
  r = red(p.red, l.q, l.sat, pixelsteps);
  return (!g || roomfor(p.lumat, now)) && (!r || roomfor(p.redat, now));
}

// The colours that keep a change short of the red transition it may not
// complete yet, each moving the colour a different way: where the other end
// is no saturated red, R / (R + G + B) just below 0.8 (none then counts);
// else the red quantity just short of the step. At the same luminance (red
// down, green and blue up); by red alone; by green and blue alone; and, for
// the red quantity, the whole colour scaled (its chromaticity kept).
int Pixels::redmoves(const Past& p, int rr, const Lin& c, double margin, Lin* out) {
  const bool rising = rr > 0;
  const double ref = rising ? (p.red.dir == -1 ? p.red.extreme : p.red.lo) : (p.red.dir == +1 ? p.red.extreme : p.red.hi);
  const bool refsat = rising ? (p.red.dir == -1 ? p.red.extremesat : p.red.losat) : (p.red.dir == +1 ? p.red.extremesat : p.red.hisat);
  constexpr double k = gbweight / redweight;
  if (!refsat) {
    const double s = rule::saturation - margin;
    const double over = c.r - s * (c.r + c.g + c.b);
    if (over <= 0) return 0;
    out[0] = across(c, over / (k + s * (2 - k)));
    out[1] = {c.r, c.g + over / (2 * s), c.b + over / (2 * s)};
    out[2] = {c.r - over / (1 - s), c.g, c.b};
    return 3;
  }
  const double q = redness(c);
  const double goal = rising ? ref + rule::redstep - 750 * margin : ref - rule::redstep + 750 * margin;
  const double drop = (q - goal) / rule::redscale;  // of R - G - B
  out[0] = across(c, drop / (k + 2));
  out[1] = {c.r - drop, c.g, c.b};
  out[2] = {c.r, c.g + drop / 2, c.b + drop / 2};
  if (q <= 0 || goal <= 0) return 3;
  const double scale = goal / q;
  out[3] = {c.r * scale, c.g * scale, c.b * scale};
  return 4;
}

Pixels::Choice Pixels::choose(const Past& p, std::uint32_t target, const Light& lt, std::uint32_t now, bool nearest) {
  int g, r;
  if (allows(p, lt, now, g, r)) return {target, lt, static_cast<std::int8_t>(g), static_cast<std::int8_t>(r)};
  const bool okg = !g || roomfor(p.lumat, now);
  // Each colour that completes nothing too soon, with a small margin short of
  // each step and then a wider one (for the rounding to 8 bits: of
  // luminance, of R / (R + G + B), and 750 times it of the red quantity);
  // the nearest to the target as it looks, or where many are to be chosen
  // this frame, the first.
  Choice best{};
  double bestdistance = 0;
  bool found = false;
  Lab want{};
  if (nearest) want = lab(target);
  for (const double margin : {0.002, 0.006}) {
    Lin c = lin(target);
    if (!okg) {
      if (g > 0) {  // rising too soon: short of the step above the valley
        const double ref = p.lum.dir == -1 ? p.lum.extreme : p.lum.lo;
        c = atluminance(c, ref + rule::lumstep - margin);
      } else {      // falling too soon: short of the step below the peak, or light enough not to count
        const double ref = p.lum.dir == +1 ? p.lum.extreme : p.lum.hi;
        c = atluminance(c, std::min(ref - rule::lumstep + margin, rule::darkest + margin));
      }
    }
    Lin tries[4] = {c};
    int n = 1;
    const Light l = light(encode(c));
    const int rr = red(p.red, l.q, l.sat, pixelsteps);
    if (rr && !roomfor(p.redat, now)) n = redmoves(p, rr, c, margin, tries);
    for (int k = 0; k < n; ++k) {
      if (!inside(tries[k])) continue;
      const std::uint32_t shown = encode(tries[k]);
      const Light ls = light(shown);
      if (!allows(p, ls, now, g, r)) continue;
      const Choice ch{shown, ls, static_cast<std::int8_t>(g), static_cast<std::int8_t>(r)};
      if (!nearest) return ch;
      const double d = distance2(want, lab(shown));
      if (!found || d < bestdistance) {
        best = ch;
        bestdistance = d;
        found = true;
      }
    }
    if (found) return best;
  }
  // Part of the way from the colour shown, as far as completes nothing too soon.
  const Lin o = lin(p.shown), t = lin(target);
  for (const double k : {0.5, 0.25, 0.125}) {
    const std::uint32_t shown = encode(mix(o, t, k));
    const Light l = light(shown);
    if (allows(p, l, now, g, r)) return {shown, l, static_cast<std::int8_t>(g), static_cast<std::int8_t>(r)};
  }
  return {p.shown, p.light, 0, 0};
}

void Pixels::show(Past& p, const Choice& c, const Quantities& q, std::uint32_t now) {
  // A kind with room for a transition keeps it whenever its last one was:
  // its time is taken as just a fifth of a second ago, so that pasts alike
  // but for that are the same.
  if (p.shown == unseen) p.lumat = p.redat = now - rule::spacing;
  if (c.g) p.lumat = now;
  else if (roomfor(p.lumat, now)) p.lumat = now - rule::spacing;
  if (c.r) p.redat = now;
  else if (roomfor(p.redat, now)) p.redat = now - rule::spacing;
  commit(p.lum, c.light.lum, false, c.g);
  commit(p.red, c.light.q, c.light.sat, c.r);
  p.shown = c.colour;
  p.light = c.light;
  p.q = q;
}

void Pixels::reset(std::uint32_t unit) {
  constexpr std::size_t n = static_cast<std::size_t>(gridw) * gridh;
  unit_ = unit;
  shown_.assign(n, unseen);
  of_.assign(n, 0);
  // Room for a state a pixel and as many made in one frame before the
  // states they leave are free: made once, so that no frame grows them.
  states_.reserve(2 * n + 1);
  refs_.reserve(2 * n + 1);
  free_.reserve(2 * n + 1);
  states_.assign(1, Past{});  // every pixel as yet unseen
  refs_.assign(1, static_cast<std::uint32_t>(n));
  free_.clear();
  groups_.assign(2 * n, Group{});
  runs_.assign(n, Run{});
  split_.assign(n, Run{});
  memo_.assign(16384, Memo{});
  interned_.assign(16384, Interned{});
  frame_ = 0;
  colsof_ = 0;
  std::fill(std::begin(pal_), std::end(pal_), unseen);
  cache_.assign(4096, Cached{});
  settled_ = true;
}

const Quantities& Pixels::quantities(std::uint32_t c) {
  Cached& e = cache_[(c * 2654435761u) >> 20];
  if (e.c != c) e = {c, flash::quantities(c, unit_)};
  return e.q;
}

Pixels::Memo& Pixels::memo(std::uint32_t a, std::uint32_t b) {
  return memo_[((a * 2654435761u) ^ (b * 40503u) ^ (b >> 15)) & (memo_.size() - 1)];
}

bool Pixels::same(const Past& a, const Past& b) {
  const auto track = [](const Track<double>& s, const Track<double>& t) {
    return s.dir == t.dir && s.lo == t.lo && s.hi == t.hi && s.extreme == t.extreme && s.losat == t.losat &&
           s.hisat == t.hisat && s.extremesat == t.extremesat;
  };
  return a.shown == b.shown && a.lumat == b.lumat && a.redat == b.redat && track(a.lum, b.lum) && track(a.red, b.red);
}

std::uint64_t Pixels::hash(const Past& p) {
  std::uint64_t h = p.shown * 0x9E3779B97F4A7C15ull ^ (std::uint64_t{p.lumat} << 32 | p.redat);
  for (const Track<double>* t : {&p.lum, &p.red})
    for (const double v : {t->lo, t->hi, t->extreme}) {
      std::uint64_t b;
      std::memcpy(&b, &v, sizeof b);
      h = (h ^ b ^ static_cast<std::uint64_t>(t->dir + 2)) * 0xBF58476D1CE4E5B9ull;
    }
  return h ^ h >> 31;
}

std::uint32_t Pixels::newstate(std::uint32_t from) {
  std::uint32_t s;
  if (free_.empty()) {
    s = static_cast<std::uint32_t>(states_.size());
    states_.push_back(states_[from]);
    refs_.push_back(0);
  } else {
    s = free_.back();
    free_.pop_back();
    states_[s] = states_[from];
  }
  return s;
}

void Pixels::propose(const vga::Frame& f, std::uint32_t now, std::uint32_t* out, Regions& regions) {
  if (++frame_ == 0) {  // the stamps wrapped: forget them all
    std::fill(memo_.begin(), memo_.end(), Memo{});
    std::fill(interned_.begin(), interned_.end(), Interned{});
    frame_ = 1;
  }
  std::uint32_t pal[256];
  dac::palette(f.pal, pal);
  for (int i = 0; i < 256; ++i)
    if (pal[i] != pal_[i]) {  // most entries keep their colour from one frame to the next
      pal_[i] = pal[i];
      lights_[i] = light(pal[i]);
      palq_[i] = quantities(pal[i]);
    }
  const int fw = std::max(1, f.w), fh = std::max(1, f.h);
  if (fw != colsof_) {
    colsof_ = fw;
    for (int x = 0; x < gridw; ++x) cols_[x] = static_cast<std::uint16_t>(x * fw / gridw);
  }
  twice_ = fw * 2 == gridw;
  nruns_ = ngroups_ = 0;
  settled_ = true;
  const std::uint32_t* const of = of_.data();
  const std::uint32_t* const shown = shown_.data();
  for (int y = 0; y < gridh; ++y) {
    const std::uint8_t* row = f.px + static_cast<std::size_t>(y * fh / gridh) * fw;
    const auto base = static_cast<std::uint32_t>(y * gridw);
    std::uint32_t* const o = out + base;
    const std::uint32_t* const sh = shown + base;
    const std::uint32_t* const st = of + base;
    if (twice_) {
      for (int x = 0; x < fw; ++x) o[2 * x] = o[2 * x + 1] = 0xFF000000u | pal[row[x]];
    } else if (fw == gridw) {
      for (int x = 0; x < gridw; ++x) o[x] = 0xFF000000u | pal[row[x]];
    } else {
      for (int x = 0; x < gridw; ++x) o[x] = 0xFF000000u | pal[row[cols_[x]]];
    }
    for (int x = 0; x < gridw;) {
      const std::uint32_t target = o[x] & 0xFFFFFFu;
      if (target == sh[x]) {  // most pixels show what they showed: past them eight at a time
        ++x;
        while (x % 8 == 0 && x < gridw && same8(o + x, sh + x)) x += 8;
        continue;
      }
      // The run: the pixels after it of the same state and target. Pixels of
      // one state show one colour, so they all change too.
      const std::uint32_t state = st[x], ox = o[x];
      int e = x + 1;
      while (e < gridw && st[e] == state && o[e] == ox) ++e;
      // A run that is every pixel of its state is its state's one group this
      // frame (no other run can share it); other runs find theirs by a memo.
      const auto n = static_cast<std::uint32_t>(e - x);
      const bool alone = refs_[state] == n;
      Memo* m = alone ? nullptr : &memo(state, target);
      std::uint32_t g;
      if (m && m->frame == frame_ && m->key1 == state && m->key2 == target) {
        g = m->group;
      } else {
        g = ngroups_++;
        Group& gr = groups_[g];
        gr.state = state;
        gr.target = target;
        gr.c = choose(states_[state], target, lights_[row[cols_[x]]], now);
        gr.q = gr.c.colour == target ? palq_[row[cols_[x]]] : quantities(gr.c.colour);
        gr.pixels = 0;
        gr.share = Regions::whole;
        gr.parent = g;
        if (m) *m = {state, target, g, frame_};
      }
      Group& gr = groups_[g];
      gr.pixels += n;
      runs_[nruns_++] = {base + static_cast<std::uint32_t>(x), n, g};
      if (gr.c.colour != target) {
        settled_ = false;
        std::fill(o + x, o + e, 0xFF000000u | gr.c.colour);
      }
      const Past& p = states_[state];
      if (gr.c.colour != p.shown) regions.change(base + static_cast<std::uint32_t>(x), n, p.q, gr.q);
      x = e;
    }
  }
}

std::uint32_t Pixels::shares(const std::uint16_t* share, std::size_t n, std::size_t i, bool twice) {
  std::uint32_t key = 0;
  for (int q = 0; q < 3; ++q) {
    const std::uint16_t* sh = share + static_cast<std::size_t>(q) * n;
    const std::uint16_t v = twice ? std::min(sh[i & ~std::size_t{1}], sh[i | 1]) : sh[i];
    key |= (v == Regions::whole ? 31u : std::min<std::uint32_t>(v >> 11, 30u)) << (5 * q);
  }
  return key;
}

template <class Of>
void Pixels::blend(const Past& p, std::uint32_t colour, Quantities cq, std::uint32_t key, std::uint32_t now, Of&& of,
                   Choice& c, Quantities& q) {
  c = {p.shown, p.light, 0, 0};
  q = p.q;
  if (key == 0) return;  // held whole: it keeps what it shows
  const Lin o = lin(p.shown), t = lin(colour);
  const std::int64_t full[3] = {std::int64_t{cq.y} - p.q.y, (std::int64_t{cq.r} - cq.gb) - (std::int64_t{p.q.r} - p.q.gb),
                                std::int64_t{cq.i} - p.q.i};
  std::int64_t part[3];
  double frac = 1;
  for (int j = 0; j < 3; ++j) {
    const std::uint32_t v = key >> (5 * j) & 31u;
    part[j] = v == 31 ? Regions::whole : static_cast<std::int64_t>(v) << 11;
    if (full[j] != 0) frac = std::min(frac, static_cast<double>(part[j]) / Regions::whole);
  }
  for (int tries = 0; tries < 4 && frac > 0; ++tries, frac /= 2) {
    const std::uint32_t mixed = encode(mix(o, t, frac));
    const Light l = light(mixed);
    int g, r;
    if (!allows(p, l, now, g, r)) continue;
    const Quantities mq = of(mixed);
    const std::int64_t moved[3] = {std::int64_t{mq.y} - p.q.y, (std::int64_t{mq.r} - mq.gb) - (std::int64_t{p.q.r} - p.q.gb),
                                   std::int64_t{mq.i} - p.q.i};
    bool within = true;
    for (int j = 0; j < 3; ++j) {
      const std::int64_t m = moved[j] * Regions::whole, lim = full[j] * part[j];
      within &= full[j] >= 0 ? m >= 0 && m <= lim : m <= 0 && m >= lim;
    }
    if (!within) continue;
    c = {mixed, l, static_cast<std::int8_t>(g), static_cast<std::int8_t>(r)};
    q = mq;
    return;
  }
}

void Pixels::blend(const Past& p, std::uint32_t colour, Quantities cq, std::uint32_t key, std::uint32_t now,
                   std::uint32_t unit, Choice& c, Quantities& q) {
  blend(p, colour, cq, key, now, [unit](std::uint32_t m) { return flash::quantities(m, unit); }, c, q);
}

void Pixels::share(const std::uint16_t* share, std::uint32_t now, std::uint32_t* out, Regions& regions) {
  constexpr std::size_t n = static_cast<std::size_t>(gridw) * gridh;
  const auto level = [&](std::uint32_t i) { return shares(share, n, i, twice_); };
  std::uint32_t nsplit = 0;
  for (std::uint32_t k = 0; k < nruns_; ++k) {
    const Run u = runs_[k];
    Group& parent = groups_[u.group];
    const Past& p = states_[parent.state];
    if (parent.c.colour == p.shown) {  // keeps its colour: nothing to share
      split_[nsplit++] = u;
      continue;
    }
    std::uint32_t a = u.i;
    const std::uint32_t end = u.i + u.n;
    while (a < end) {
      const std::uint32_t s = level(a);
      std::uint32_t b = a + 1;
      while (b < end && level(b) == s) ++b;
      std::uint32_t g = u.group;
      if (s != 0x7FFFu) {
        Memo& m = memo(u.group | 0x80000000u, s);
        if (m.frame == frame_ && m.key1 == (u.group | 0x80000000u) && m.key2 == s) {
          g = m.group;
        } else {
          g = ngroups_++;
          Group& gr = groups_[g];
          gr = parent;
          gr.pixels = 0;
          gr.share = static_cast<std::uint16_t>(s);
          gr.parent = u.group;
          blend(p, parent.c.colour, parent.q, s, now, [this](std::uint32_t mixed) { return quantities(mixed); }, gr.c, gr.q);
          m = {u.group | 0x80000000u, s, g, frame_};
        }
        Group& gr = groups_[g];
        settled_ = false;
        std::fill(out + a, out + b, 0xFF000000u | gr.c.colour);
        regions.change(a, b - a, p.q, gr.q);
        gr.pixels += b - a;
        parent.pixels -= b - a;
      }
      split_[nsplit++] = {a, b - a, g};
      a = b;
    }
  }
  runs_.swap(split_);
  nruns_ = nsplit;
}

void Pixels::take(std::uint32_t now) {
  // Each group's state: changed in place where the group is every pixel of
  // it, else a state of its own for its pixels (made from the one they
  // leave, before any is freed).
  for (std::uint32_t g = 0; g < ngroups_; ++g) {
    Group& gr = groups_[g];
    if (gr.pixels == 0) continue;
    const bool inplace = gr.pixels == refs_[gr.state];
    gr.to = inplace ? gr.state : newstate(gr.state);
    show(states_[gr.to], gr.c, gr.q, now);
    // Pixels whose pasts have become the same share one state again (the
    // pixels of one state the regions held to different shares, once their
    // shares are alike again): a state made the same as another this frame
    // is dropped for it.
    // only the pasts the regions' shares split apart come back together often,
    // and only where few states change (where most do, each is a pixel's own)
    if (gr.parent == g || ngroups_ > internedgroups) continue;
    const Past& p = states_[gr.to];
    Interned& e = interned_[hash(p) & (interned_.size() - 1)];
    if (e.frame == frame_ && e.state != gr.to && same(states_[e.state], p)) {
      if (!inplace) free_.push_back(gr.to);
      gr.to = e.state;
    } else if (e.frame != frame_) {
      e = {gr.to, frame_};
    }
  }
  std::uint32_t* const shown = shown_.data();
  std::uint32_t* const of = of_.data();
  for (std::uint32_t k = 0; k < nruns_; ++k) {
    const Run& u = runs_[k];
    const Group& gr = groups_[u.group];
    std::fill(shown + u.i, shown + u.i + u.n, gr.c.colour);
    if (gr.to == gr.state) continue;
    std::fill(of + u.i, of + u.i + u.n, gr.to);
    refs_[gr.to] += u.n;
    if ((refs_[gr.state] -= u.n) == 0) free_.push_back(gr.state);
  }
}

}  // namespace flash
