#include "hosts/shared/flash/pixels.h"

#include <algorithm>
#include <cstring>

#include "hosts/shared/flash/grid.h"
#include "hosts/shared/screen/dac.h"

namespace flash {

namespace {

constexpr std::uint32_t unseen = 0xFFFFFFFFu;
constexpr std::uint32_t longago = 1u << 30;  // how long ago a transition is kept at most, so it never wraps to recent

bool roomfor(std::uint32_t at, std::uint32_t now) { return now - at >= rule::spacing; }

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

Pixels::Choice Pixels::choose(const Past& p, std::uint32_t target, const Light& lt, std::uint32_t now) {
  int g, r;
  if (allows(p, lt, now, g, r)) return {target, lt, static_cast<std::int8_t>(g), static_cast<std::int8_t>(r)};
  const bool okg = !g || roomfor(p.lumat, now);
  // Tried with a small margin short of each step, then a wider one, for the
  // rounding to 8 bits: of luminance, of R / (R + G + B), and 750 times it
  // of the red quantity.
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
    Light l = light(encode(c));
    const int rr = red(p.red, l.q, l.sat, pixelsteps);
    if (rr && !roomfor(p.redat, now)) {
      const bool rising = rr > 0;
      const double ref = rising ? (p.red.dir == -1 ? p.red.extreme : p.red.lo) : (p.red.dir == +1 ? p.red.extreme : p.red.hi);
      const bool refsat = rising ? (p.red.dir == -1 ? p.red.extremesat : p.red.losat)
                                 : (p.red.dir == +1 ? p.red.extremesat : p.red.hisat);
      if (!refsat) {
        // The other end is no saturated red: this one need not be either.
        // R / (R + G + B) brought just below 0.8 at the same luminance.
        const double sat = rule::saturation - margin;
        const double over = c.r - sat * (c.r + c.g + c.b);
        if (over > 0) c = across(c, over / (gbweight / redweight + sat * (2 - gbweight / redweight)));
      } else {
        // Short of the step in the red quantity, at the same luminance.
        const double q = redness(c);
        const double goal = rising ? ref + rule::redstep - 750 * margin : ref - rule::redstep + 750 * margin;
        c = across(c, (q - goal) / (rule::redscale * (gbweight / redweight + 2)));
      }
    }
    if (!inside(c)) continue;
    const std::uint32_t shown = encode(c);
    l = light(shown);
    if (allows(p, l, now, g, r)) return {shown, l, static_cast<std::int8_t>(g), static_cast<std::int8_t>(r)};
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
  if (p.shown == unseen) p.lumat = p.redat = now - longago;
  if (c.g) p.lumat = now;
  else if (now - p.lumat > longago) p.lumat = now - longago;
  if (c.r) p.redat = now;
  else if (now - p.redat > longago) p.redat = now - longago;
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
    frame_ = 1;
  }
  std::uint32_t pal[256];
  dac::palette(f.pal, pal);
  for (int i = 0; i < 256; ++i)
    if (pal[i] != pal_[i]) {  // most entries keep their colour from one frame to the next
      pal_[i] = pal[i];
      lights_[i] = light(pal[i]);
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
    for (int x = 0; x < gridw; ++x) o[x] = 0xFF000000u | pal[row[cols_[x]]];
    for (int x = 0; x < gridw;) {
      const std::uint32_t target = o[x] & 0xFFFFFFu;
      if (target == sh[x]) {
        ++x;
        continue;
      }
      // The run: the pixels after it of the same state and target. Pixels of
      // one state show one colour, so they all change too.
      const std::uint32_t state = st[x], ox = o[x];
      int e = x + 1;
      while (e < gridw && st[e] == state && o[e] == ox) ++e;
      Memo& m = memo(state, target);
      std::uint32_t g;
      if (m.frame == frame_ && m.key1 == state && m.key2 == target) {
        g = m.group;
      } else {
        g = ngroups_++;
        Group& gr = groups_[g];
        gr.state = state;
        gr.target = target;
        gr.c = choose(states_[state], target, lights_[row[cols_[x]]], now);
        gr.q = quantities(gr.c.colour);
        gr.pixels = 0;
        gr.share = Regions::whole;
        gr.parent = g;
        m = {state, target, g, frame_};
      }
      Group& gr = groups_[g];
      const auto n = static_cast<std::uint32_t>(e - x);
      gr.pixels += n;
      runs_[nruns_++] = {base + static_cast<std::uint32_t>(x), n, g};
      if (gr.c.colour != target) {
        settled_ = false;
        std::fill(o + x, o + e, 0xFF000000u | gr.c.colour);
      }
      const Past& p = states_[state];
      if (gr.c.colour != p.shown)
        for (int k = x; k < e; ++k) regions.change(base + static_cast<std::uint32_t>(k), p.q, gr.q);
      x = e;
    }
  }
}

void Pixels::share(const std::uint16_t* share, std::uint32_t now, std::uint32_t* out, Regions& regions) {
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
      // a piece of the run of one share, in steps of 1/32 taken down (a
      // smaller share is always allowed), a display's pixel one share
      auto level = [&](std::uint32_t i) -> std::uint16_t {
        std::uint16_t s = share[i];
        if (twice_) s = std::min(share[i & ~1u], share[i | 1u]);
        return s == Regions::whole ? s : static_cast<std::uint16_t>(s & ~2047u);
      };
      const std::uint16_t s = level(a);
      std::uint32_t b = a + 1;
      while (b < end && level(b) == s) ++b;
      std::uint32_t g = u.group;
      if (s != Regions::whole) {
        Memo& m = memo(u.group | 0x80000000u, s);
        if (m.frame == frame_ && m.key1 == (u.group | 0x80000000u) && m.key2 == s) {
          g = m.group;
        } else {
          g = ngroups_++;
          Group& gr = groups_[g];
          gr = parent;
          gr.pixels = 0;
          gr.share = s;
          gr.parent = u.group;
          // As far as the share allows from the colour shown toward the
          // first stage's, and as the pixel's own rule allows.
          const Lin o = lin(p.shown), t = lin(parent.c.colour);
          const std::int64_t full[3] = {std::int64_t{parent.q.y} - p.q.y,
                                        (std::int64_t{parent.q.r} - parent.q.gb) - (std::int64_t{p.q.r} - p.q.gb),
                                        std::int64_t{parent.q.i} - p.q.i};
          gr.c = {p.shown, p.light, 0, 0};
          gr.q = p.q;
          double frac = static_cast<double>(s) / Regions::whole;
          for (int tries = 0; tries < 4 && frac > 0; ++tries, frac /= 2) {
            const std::uint32_t c = encode(mix(o, t, frac));
            const Light l = light(c);
            int gg, rr;
            if (!allows(p, l, now, gg, rr)) continue;
            const Quantities& q = quantities(c);
            const std::int64_t moved[3] = {std::int64_t{q.y} - p.q.y, (std::int64_t{q.r} - q.gb) - (std::int64_t{p.q.r} - p.q.gb),
                                           std::int64_t{q.i} - p.q.i};
            bool within = true;
            for (int j = 0; j < 3; ++j) {
              const std::int64_t m0 = moved[j] * Regions::whole, lim = full[j] * s;
              within &= full[j] >= 0 ? m0 >= 0 && m0 <= lim : m0 <= 0 && m0 >= lim;
            }
            if (!within) continue;
            gr.c = {c, l, static_cast<std::int8_t>(gg), static_cast<std::int8_t>(rr)};
            gr.q = q;
            break;
          }
          m = {u.group | 0x80000000u, s, g, frame_};
        }
        Group& gr = groups_[g];
        settled_ = false;
        std::fill(out + a, out + b, 0xFF000000u | gr.c.colour);
        for (std::uint32_t i = a; i < b; ++i) regions.change(i, p.q, gr.q);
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
    if (gr.pixels == refs_[gr.state]) {
      gr.to = gr.state;
    } else {
      gr.to = newstate(gr.state);
    }
    show(states_[gr.to], gr.c, gr.q, now);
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
