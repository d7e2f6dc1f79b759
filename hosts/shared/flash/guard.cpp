#include "hosts/shared/flash/guard.h"

#include <algorithm>
#include <cstring>

#include "hosts/shared/screen/dac.h"

namespace flash {

namespace {

// How far along the way from s to t (0 to 1) a value that moves linearly
// from vs to vt may go and stay on the near side of bound.
double upto(double vs, double vt, double bound) {
  if (vt == vs) return 1;
  const double k = (bound - vs) / (vt - vs);
  return std::clamp(k, 0.0, 1.0);
}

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

// Whether eight pixels are all of state s and show c on the grid.
inline bool alike8(const std::uint32_t* st, std::uint32_t s, const std::uint32_t* o, std::uint32_t c) {
  std::uint64_t a[4], b[4];
  std::memcpy(a, st, sizeof a);
  std::memcpy(b, o, sizeof b);
  const std::uint64_t ss = std::uint64_t{s} << 32 | s, cc = std::uint64_t{c} << 32 | c;
  return ((a[0] ^ ss) | (a[1] ^ ss) | (a[2] ^ ss) | (a[3] ^ ss) | (b[0] ^ cc) | (b[1] ^ cc) | (b[2] ^ cc) | (b[3] ^ cc)) == 0;
}

}  // namespace

// Most changes complete no transition, or one the pixel may still complete:
// shown as they are, worked out here; the rest in holdback.
template <class Of>
inline void Guard::decide(const Pixel& p, std::uint32_t target, const Light& lt, std::uint32_t now, Decision& d,
                          Of&& of) {
  // Held back from this very target, and no transition has left the second
  // since: the colour shown stays as it is until then (showing it again
  // completes nothing), which spares the work of holding it afresh.
  if (target == p.held && static_cast<std::int32_t>(now - p.freeat) < 0) {
    d = Decision{};
    d.keep = true;
    d.shown = p.shown;
    return;
  }
  const int tg = general(p.lum, lt.lum, pixelsteps), tr = red(p.red, lt.q, lt.sat, pixelsteps);
  const bool okg = !tg || p.lumallowed(now), okr = !tr || p.redallowed(now);
  if (okg && okr) {
    d.keep = false;
    d.g = static_cast<std::int8_t>(tg);
    d.r = static_cast<std::int8_t>(tr);
    d.shown = target;
    d.held = 0xFFFFFFFFu;
    d.freeat = 0;
    d.light = lt;
    return;
  }
  holdback(p, target, tg, okg, okr, now, d, of);
}

void Guard::decide(const Pixel& p, std::uint32_t target, const Light& lt, std::uint32_t now, Decision& d) {
  decide(p, target, lt, now, d, [](std::uint32_t c) { return light(c); });
}

const Light& Guard::lightof(std::uint32_t c) {
  Cached& e = cache_[(c * 2654435761u) >> 20];
  if (e.c != c) e = {c, light(c)};
  return e.l;
}

template <class Of>
__attribute__((noinline)) void Guard::holdback(const Pixel& p, std::uint32_t target, int tg, bool okg, bool okr,
                                               std::uint32_t now, Decision& d, Of&& of) {
  d = Decision{};
  std::uint32_t shown;
  Light l;
  int g, r;
  d.held = target;
  d.freeat = (!okg ? p.lumtimes[0] : p.redtimes[0]) + 1000000u;
  if (!okg && !okr && static_cast<std::int32_t>(p.redtimes[0] - p.lumtimes[0]) < 0) d.freeat = p.redtimes[0] + 1000000u;
  Lin c = lin(target);
  if (!okg) {
    // The target's colour at the nearest luminance that completes no
    // transition (with a margin for the rounding to 8 bits): darker, the
    // colour scaled down; lighter, mixed with white. So the hue shown is
    // the picture's own, and only its brightness waits.
    const double lc = lum(c);
    if (tg < 0) {
      const double top = p.lum.dir == +1 ? p.lum.extreme : p.lum.hi;
      const double floor = std::min(top - rule::lumstep + 0.01, rule::darkest);
      const double a = lc < 1 ? std::clamp((floor - lc) / (1 - lc), 0.0, 1.0) : 0.0;
      c = {c.r + a * (1 - c.r), c.g + a * (1 - c.g), c.b + a * (1 - c.b)};
    } else {
      const double bottom = p.lum.dir == -1 ? p.lum.extreme : p.lum.lo;
      const double ceiling = bottom + rule::lumstep - 0.01;
      const double a = lc > 0 ? std::clamp(ceiling / lc, 0.0, 1.0) : 0.0;
      c = {c.r * a, c.g * a, c.b * a};
    }
  }
  // The colour as shown (rounded to 8 bits) and its light; moved again
  // below if its red quantity would still complete a transition.
  shown = std::uint32_t{encode(c.r)} << 16 | std::uint32_t{encode(c.g)} << 8 | encode(c.b);
  l = of(shown);
  r = red(p.red, l.q, l.sat, pixelsteps);
  if (r && !p.redallowed(now)) {
    // Only as far from the colour shown toward that one as keeps the red
    // quantity short of a transition; the luminance moves less than the
    // step above allows, so it stays short too.
    const Lin cs = lin(p.shown);
    const double ds = redness(cs), dc = redness(c);
    double k = 1;
    if (r < 0) {
      const double top = p.red.dir == +1 ? p.red.extreme : p.red.hi;
      k = upto(ds, dc, top - rule::redstep + 2.0);
    } else {
      const double bottom = p.red.dir == -1 ? p.red.extreme : p.red.lo;
      k = upto(ds, dc, bottom + rule::redstep - 2.0);
    }
    c = {cs.r + k * (c.r - cs.r), cs.g + k * (c.g - cs.g), cs.b + k * (c.b - cs.b)};
    shown = std::uint32_t{encode(c.r)} << 16 | std::uint32_t{encode(c.g)} << 8 | encode(c.b);
    l = of(shown);
    r = red(p.red, l.q, l.sat, pixelsteps);
  }
  g = general(p.lum, l.lum, pixelsteps);
  if ((g && !p.lumallowed(now)) || (r && !p.redallowed(now))) {
    // Rounding crossed the line after all: the colour shown stays.
    shown = p.shown;
    l = of(shown);
    g = r = 0;
  }
  d.shown = shown;
  d.light = l;
  d.g = static_cast<std::int8_t>(g);
  d.r = static_cast<std::int8_t>(r);
}

void Guard::apply(Pixel& p, const Decision& d, std::uint32_t now) {
  if (d.keep) return;
  p.held = d.held;
  p.freeat = d.freeat;
  p.show(d.light, d.g, d.r, now);
  p.shown = d.shown;
}


void Guard::init() {
  constexpr std::size_t n = static_cast<std::size_t>(gridw) * gridh;
  shown_.assign(n, 0xFFFFFFFFu);
  of_.assign(n, 0);
  // Room for a state a pixel and as many made in one frame before the
  // states they leave are free: made once, so that no frame grows them
  // (copying megabytes while it is being shown); pages not yet used take
  // no memory.
  states_.reserve(2 * n + 1);
  refs_.reserve(2 * n + 1);
  free_.reserve(2 * n + 1);
  states_.assign(1, Pixel{});  // every pixel as yet unseen
  refs_.assign(1, static_cast<std::uint32_t>(n));
  free_.clear();
  pending_.assign(n, Pending{});
  runs_.assign(n, Run{});
  shared_.assign(n, 0);
  colsof_ = 0;
  memo_.assign(8192, Memo{0, 0, 0, 0});
  held_.assign(n, 0);
  std::fill(std::begin(pal_), std::end(pal_), 0xFFFFFFFFu);  // no entry's light known
  cache_.assign(4096, Cached{});
  frame_ = 0;
  regions_.reset(gridw, gridh);
  ready_ = true;
}

std::uint32_t Guard::newstate(std::uint32_t from) {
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

void Guard::present(const vga::Frame& f, double t, std::uint32_t* out) {
  if (!ready_) init();
  if (++frame_ == 0) {  // the stamps wrapped: forget them all
    memo_.assign(memo_.size(), Memo{0, 0, 0, 0});
    frame_ = 1;
  }
  const auto now = static_cast<std::uint32_t>(static_cast<std::uint64_t>(t * 1e6));
  std::uint32_t pal[256];
  dac::palette(f.pal, pal);
  for (int i = 0; i < 256; ++i)
    if (pal[i] != pal_[i]) {  // most entries keep their colour from one frame to the next
      pal_[i] = pal[i];
      lights_[i] = light(pal[i]);
    }
  const auto cached = [this](std::uint32_t c) -> const Light& { return lightof(c); };
  const int fw = std::max(1, f.w), fh = std::max(1, f.h);
  if (fw != colsof_) {  // the frame's column under each of the grid's
    colsof_ = fw;
    for (int x = 0; x < gridw; ++x) cols_[x] = static_cast<std::uint16_t>(x * fw / gridw);
  }
  // The first stage: what each pixel would show, not yet taken. A row is
  // put on the grid first; then each run of pixels that change, of one
  // state and one target, is decided once.
  std::uint32_t* const shownpx = shown_.data();
  const std::uint32_t* const of = of_.data();
  const std::uint32_t* const refs = refs_.data();
  const bool twice = fw * 2 == gridw;
  Pending* const pending = pending_.data();
  Run* const runs = runs_.data();
  std::uint32_t* const shared = shared_.data();
  std::uint32_t pendings = 0, nruns = 0, nshared = 0;
  bool shortof = false;  // a pixel shows other than its target
  std::uint32_t last = 0xFFFFFFFFu, lasttarget = 0, lastpending = 0;  // the run before's, often the same
  for (int y = 0; y < gridh; ++y) {
    const std::uint8_t* row = f.px + static_cast<std::size_t>(y * fh / gridh) * fw;
    const auto base = static_cast<std::uint32_t>(y * gridw);
    std::uint32_t* const o = out + base;
    const std::uint32_t* const sh = shownpx + base;
    const std::uint32_t* const st = of + base;
    if (twice) {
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
      // one state show the same colour (a state is changed in place only
      // when all its pixels are shown the same), so they all change too.
      const std::uint32_t state = st[x];
      const std::uint32_t ox = o[x];
      int e = x + 1;
      if (twice) {  // a display's pixels: most runs are one pixel of it, two of the grid
        while (e < gridw && st[e] == state && o[e] == ox) ++e;
      } else {  // the menu's: its text and background, long runs, the rest eight at a time
        while (e < gridw && st[e] == state && o[e] == ox)
          if (++e % 8 == 0)
            while (e < gridw && alike8(st + e, state, o + e, ox)) e += 8;
      }
      const auto n = static_cast<std::uint32_t>(e - x);
      const auto at = base + static_cast<std::uint32_t>(x);
      std::uint32_t p;
      if (refs[state] == n) {
        // Every pixel of the state is in this run: its decision is the
        // run's alone, and the state is changed in place unless the regions
        // hold some of it back.
        p = pendings++;
        Pending& d = pending[p];
        decide(states_[state], target, lights_[row[cols_[x]]], now, d.d, cached);
        d.state = state;
        runs[nruns++] = {at, n | alone, p};
      } else {
        if (state == last && target == lasttarget) {
          p = lastpending;
        } else {
          Memo& m = memo_[(state * 2654435761u ^ target * 40503u) >> 19 & 8191];
          if (m.frame != frame_ || m.state != state || m.target != target) {
            m = {state, target, pendings, frame_};
            p = pendings++;
            Pending& d = pending[p];
            decide(states_[state], target, lights_[row[cols_[x]]], now, d.d, cached);
            d.state = state;
            d.to = 0xFFFFFFFFu;
            d.pixels = d.held = 0;
          } else {
            p = m.pending;
          }
          last = state;
          lasttarget = target;
          lastpending = p;
        }
        // A decision of more than one run: its runs are listed, so the
        // pixels the regions hold back of it are counted before any is taken.
        Pending& d = pending[p];
        if (d.pixels == 0) d.first = nruns;
        else {
          if (d.first != 0xFFFFFFFFu) shared[nshared++] = d.first;
          d.first = 0xFFFFFFFFu;
          shared[nshared++] = nruns;
        }
        d.pixels += n;
        runs[nruns++] = {at, n, p};
      }
      const std::uint32_t shown = pending[p].d.shown;
      if (shown != target) {
        shortof = true;
        std::fill(o + x, o + e, 0xFF000000u | shown);
      }
      x = e;
    }
  }
  // The second stage: the regions' means, on what the first would show.
  regionheld_ = regions_.limit(out, now, held_.data());
  std::uint8_t* const held = held_.data();
  if (regionheld_)
    for (std::uint32_t k = 0; k < nshared; ++k) {
      const Run& u = runs[shared[k]];
      std::uint32_t h = 0;
      for (std::uint32_t j = 0; j < u.n; ++j) h += held[u.i + j];
      pending[u.pending].held += h;
    }
  // What is shown is taken: a pixel held back by the regions keeps its past.
  std::uint32_t movefrom = 0, moveto = 0, moves = 0;  // pixels moved from one state to another, counted in runs
  // Each stretch of a run between the pixels held back taken; the marks of
  // those held cleared.
  const auto takeshown = [&](Pending& p, std::uint32_t a, std::uint32_t end) {
    for (;;) {
      while (a < end && held[a]) held[a++] = 0;
      if (a == end) return;
      std::uint32_t b = a + 1;
      while (b < end && !held[b]) ++b;
      take(p, a, b, now, movefrom, moveto, moves);
      a = b;
    }
  };
  for (std::uint32_t k = 0; k < nruns; ++k) {
    const Run& u = runs[k];
    Pending& p = pending[u.pending];
    std::uint32_t a = u.i;
    if (u.n & alone) {
      const std::uint32_t n = u.n & ~alone, end = a + n;
      std::uint32_t h = 0;
      if (regionheld_)
        for (std::uint32_t j = a; j < end; ++j) h += held[j];
      if (h == 0) {  // all shown: the state changed in place
        if (!p.d.keep) {
          apply(states_[p.state], p.d, now);
          for (std::uint32_t j = a; j < end; ++j) shownpx[j] = p.d.shown;
        }
        continue;
      }
      if (h == n) {  // all held back: the state stays
        for (std::uint32_t j = a; j < end; ++j) held[j] = 0;
        continue;
      }
      // Some held back: the pixels shown go to a state of their own.
      p.to = 0xFFFFFFFFu;
      p.pixels = n;
      p.held = h;
      takeshown(p, a, end);
      continue;
    }
    const std::uint32_t end = a + u.n;
    if (regionheld_ && p.first != 0xFFFFFFFFu) {  // the decision's one run: its held pixels counted here
      std::uint32_t h = 0;
      for (std::uint32_t j = a; j < end; ++j) h += held[j];
      p.held = h;
    }
    if (regionheld_ && p.held != 0) {  // some of the decision's pixels held back: each stretch between them
      takeshown(p, a, end);
      continue;
    }
    take(p, a, end, now, movefrom, moveto, moves);
  }
  if (moves) move(movefrom, moveto, moves);
  regions_.commit(now);
  // Settled when every pixel shows its target: none held short by the
  // first stage, none held back by the second.
  settled_ = !shortof && regionheld_ == 0;
}

// Pixels a to b - 1, of one run of p's, shown as p decided.
inline void Guard::take(Pending& p, std::uint32_t a, std::uint32_t b, std::uint32_t now, std::uint32_t& movefrom,
                        std::uint32_t& moveto, std::uint32_t& moves) {
  if (p.to == 0xFFFFFFFFu) {
    if (p.held == 0 && p.pixels == refs_[p.state]) {
      p.to = p.state;  // every pixel of the state shown the same: changed in place
      apply(states_[p.state], p.d, now);
      p.d.keep = true;
    } else {  // the pixels shown go to a state of their own
      p.to = newstate(p.state);
      apply(states_[p.to], p.d, now);
    }
  }
  std::uint32_t* const shown = shown_.data();
  for (std::uint32_t i = a; i < b; ++i) shown[i] = p.d.shown;
  if (p.to != p.state) {
    if (p.state != movefrom || p.to != moveto) {
      if (moves) move(movefrom, moveto, moves);
      movefrom = p.state;
      moveto = p.to;
      moves = 0;
    }
    moves += b - a;
    std::uint32_t* const of = of_.data();
    for (std::uint32_t i = a; i < b; ++i) of[i] = p.to;
  }
}

void Guard::move(std::uint32_t from, std::uint32_t to, std::uint32_t count) {
  refs_[to] += count;
  if ((refs_[from] -= count) == 0) free_.push_back(from);
}

}  // namespace flash
