#include "hosts/shared/flash/flash.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "hosts/shared/screen/dac.h"

namespace flash {

namespace {


const std::array<float, 256> lintable = [] {
  std::array<float, 256> t{};
  for (int v = 0; v < 256; ++v) {
    const double c = v / 255.0;
    t[v] = static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
  }
  return t;
}();

// Linear light back to 8-bit sRGB, the nearest value, by a table of 65536
// steps (finer than the gap between the two darkest values).
const std::vector<std::uint8_t> enctable = [] {
  std::vector<std::uint8_t> t(65536);
  int v = 0;
  for (int i = 0; i < 65536; ++i) {
    const float lin = static_cast<float>(i) / 65535.0f;
    while (v < 255 && lintable[v + 1] - lin < lin - lintable[v]) ++v;
    t[i] = static_cast<std::uint8_t>(v);
  }
  return t;
}();
std::uint8_t encode(float lin) {
  if (lin <= 0) return 0;
  if (lin >= 1) return 255;
  return enctable[static_cast<std::size_t>(lin * 65535.0f + 0.5f)];
}

struct Lin {
  float r, g, b;
};
Lin lin(std::uint32_t rgb) {
  return {lintable[(rgb >> 16) & 0xFF], lintable[(rgb >> 8) & 0xFF], lintable[rgb & 0xFF]};
}
float lum(const Lin& c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }
float redness(const Lin& c) { return (c.r - c.g - c.b) * 320.0f; }  // the red quantity before clamping

}  // namespace

float linear(std::uint8_t v) { return lintable[v]; }

Light light(std::uint32_t rgb) {
  const Lin c = lin(rgb);
  const float sum = c.r + c.g + c.b;
  return {lum(c), std::max(0.0f, redness(c)), sum > 0 && c.r >= 0.8f * sum};
}

// ---- The meter ----------------------------------------------------------------

Meter::Meter(int w, int h, int fps) : w_(w), h_(h), fps_(fps > 0 ? fps : 60), words_((fps_ + 63) / 64) {
  const auto n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  for (Kind* k : {&general_, &red_}) {
    k->track.assign(n, Track{});
    k->bits.assign(n * static_cast<std::size_t>(words_), 0);
    k->count.assign(n, 0);
  }
  general_.out = &result_.general;
  red_.out = &result_.red;
  last_.assign(n, 0);
  sum_.assign(static_cast<std::size_t>(w + 1) * static_cast<std::size_t>(h + 1), 0);
}

void Meter::add(const vga::Frame& f) {
  rgb_.resize(static_cast<std::size_t>(f.w) * static_cast<std::size_t>(f.h));
  std::uint32_t pal[256];
  dac::palette(f.pal, pal);
  for (std::size_t i = 0; i < rgb_.size(); ++i) rgb_[i] = pal[f.px[i]];
  add(rgb_.data());
}

void Meter::add(const std::uint32_t* rgb) {
  const int slot = static_cast<int>(frame_ % fps_);
  const std::uint64_t bit = std::uint64_t{1} << (slot % 64);
  const std::size_t word = static_cast<std::size_t>(slot / 64), words = static_cast<std::size_t>(words_);
  const std::size_t n = last_.size();
  // The last colours looked up: frames hold few colours, most of them again and again.
  struct Seen {
    std::uint32_t rgb = 0xFFFFFFFF;
    Light l;
  } seen[1024];
  for (std::size_t i = 0; i < n; ++i) {
    // The transition of a second ago leaves the window.
    for (Kind* k : {&general_, &red_}) {
      std::uint64_t& b = k->bits[i * words + word];
      if (b & bit) {
        b &= ~bit;
        --k->count[i];
        k->dirty = true;
      }
    }
    const std::uint32_t c = rgb[i] & 0xFFFFFF;
    if (c == last_[i] && frame_ > 0) continue;  // the same colour: no transition, nothing to follow
    last_[i] = c;
    Seen& s = seen[(c ^ c >> 10 ^ c >> 20) & 1023];
    if (s.rgb != c) s = {c, light(c)};
    const Light& l = s.l;
    Track& tg = general_.track[i];
    const int g = general(tg, l.lum);
    commit(tg, l.lum, false, g);
    Track& tr = red_.track[i];
    const int r = red(tr, l.q, l.sat);
    commit(tr, l.q, l.sat, r);
    if (g) {
      general_.bits[i * words + word] |= bit;
      ++general_.count[i];
      general_.dirty = true;
    }
    if (r) {
      red_.bits[i * words + word] |= bit;
      ++red_.count[i];
      red_.dirty = true;
    }
  }
  // Where no count changed, this second's areas are the last one's.
  for (Kind* k : {&general_, &red_})
    if (k->dirty) finish(*k);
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

// ---- The guard ----------------------------------------------------------------

namespace {

bool allowed(const std::uint32_t* times, int n, std::uint32_t now) {
  return n < Past::most || now - times[0] >= 1000000u;
}
void record(std::uint32_t* times, std::uint8_t& n, std::uint32_t now) {
  if (n < Past::most) {
    times[n++] = now;
    return;
  }
  for (int i = 1; i < Past::most; ++i) times[i - 1] = times[i];
  times[Past::most - 1] = now;
}

// How far along the way from s to t (0 to 1) a value that moves linearly
// from vs to vt may go and stay on the near side of bound.
float upto(float vs, float vt, float bound) {
  if (vt == vs) return 1;
  const float k = (bound - vs) / (vt - vs);
  return std::clamp(k, 0.0f, 1.0f);
}

}  // namespace

bool Past::gok(std::uint32_t now) const { return allowed(gt, gn, now); }
bool Past::rok(std::uint32_t now) const { return allowed(rt, rn, now); }

void Past::show(const Light& l, int tg, int tr, std::uint32_t now) {
  if (tg) record(gt, gn, now);
  if (tr) record(rt, rn, now);
  commit(g, l.lum, false, tg);
  commit(r, l.q, l.sat, tr);
}

void Guard::step(Pixel& p, std::uint32_t target, const Light& lt, std::uint32_t now) {
  // Held back from this very target, and no transition has left the second
  // since: the colour shown stays as it is until then (showing it again
  // completes nothing), which spares the work of holding it afresh.
  if (target == p.held && static_cast<std::int32_t>(now - p.freeat) < 0) return;
  p.held = 0xFFFFFFFFu;
  const int tg = general(p.g, lt.lum), tr = red(p.r, lt.q, lt.sat);
  const bool okg = !tg || p.gok(now), okr = !tr || p.rok(now);
  std::uint32_t shown = target;
  Light l = lt;
  int g = tg, r = tr;
  if (!okg || !okr) {
    p.held = target;
    p.freeat = (!okg ? p.gt[0] : p.rt[0]) + 1000000u;
    if (!okg && !okr && static_cast<std::int32_t>(p.rt[0] - p.gt[0]) < 0) p.freeat = p.rt[0] + 1000000u;
    const Lin cs = lin(p.shown);
    Lin c = lin(target);
    if (!okg) {
      // The target's colour at the nearest luminance that completes no
      // transition (with a margin for the rounding to 8 bits): darker, the
      // colour scaled down; lighter, mixed with white. So the hue shown is
      // the picture's own, and only its brightness waits.
      const float lc = lum(c);
      if (tg < 0) {
        const float top = p.g.dir == +1 ? p.g.a : p.g.hi;
        const float floor = std::min(top - lumstep + 0.01f, darkest);
        const float a = lc < 1 ? std::clamp((floor - lc) / (1 - lc), 0.0f, 1.0f) : 0.0f;
        c = {c.r + a * (1 - c.r), c.g + a * (1 - c.g), c.b + a * (1 - c.b)};
      } else {
        const float bottom = p.g.dir == -1 ? p.g.a : p.g.lo;
        const float ceiling = bottom + lumstep - 0.01f;
        const float a = lc > 0 ? std::clamp(ceiling / lc, 0.0f, 1.0f) : 0.0f;
        c = {c.r * a, c.g * a, c.b * a};
      }
    }
    const Light lc = light(std::uint32_t{encode(c.r)} << 16 | std::uint32_t{encode(c.g)} << 8 | encode(c.b));
    const int rc = red(p.r, lc.q, lc.sat);
    if (rc && !p.rok(now)) {
      // Only as far from the colour shown toward that one as keeps the red
      // quantity short of a transition; the luminance moves less than the
      // step above allows, so it stays short too.
      const float ds = redness(cs), dc = redness(c);
      float k = 1;
      if (rc < 0) {
        const float top = p.r.dir == +1 ? p.r.a : p.r.hi;
        k = upto(ds, dc, top - redstep + 2.0f);
      } else {
        const float bottom = p.r.dir == -1 ? p.r.a : p.r.lo;
        k = upto(ds, dc, bottom + redstep - 2.0f);
      }
      c = {cs.r + k * (c.r - cs.r), cs.g + k * (c.g - cs.g), cs.b + k * (c.b - cs.b)};
    }
    shown = std::uint32_t{encode(c.r)} << 16 | std::uint32_t{encode(c.g)} << 8 | encode(c.b);
    l = light(shown);
    g = general(p.g, l.lum);
    r = red(p.r, l.q, l.sat);
    if ((g && !p.gok(now)) || (r && !p.rok(now))) {
      // Rounding crossed the line after all: the colour shown stays.
      shown = p.shown;
      l = light(shown);
      g = r = 0;
    }
  }
  p.show(l, g, r, now);
  p.shown = shown;
}

void Guard::present(const vga::Frame& f, double t, std::uint32_t* out) {
  const std::size_t n = static_cast<std::size_t>(f.w) * static_cast<std::size_t>(f.h);
  if (f.w != w_ || f.h != h_) {
    w_ = f.w;
    h_ = f.h;
    shown_.assign(n, 0xFFFFFFFFu);
    of_.assign(n, 0);
    states_.assign(1, Pixel{});  // every pixel as yet unseen
    refs_.assign(1, static_cast<std::uint32_t>(n));
    free_.clear();
    memo_.assign(8192, Memo{0, 0, 0, 0});
    frame_ = 0;
  }
  if (++frame_ == 0) {  // the stamps wrapped: forget them all
    memo_.assign(memo_.size(), Memo{0, 0, 0, 0});
    frame_ = 1;
  }
  const auto now = static_cast<std::uint32_t>(static_cast<std::uint64_t>(t * 1e6));
  std::uint32_t pal[256];
  dac::palette(f.pal, pal);
  Light lights[256];
  for (int i = 0; i < 256; ++i) lights[i] = light(pal[i]);
  // Kept in locals, so the loop's pointers stay in registers.
  std::uint32_t* const shownpx = shown_.data();
  std::uint32_t* const of = of_.data();
  const std::uint8_t* const px = f.px;
  std::uint32_t last = 0xFFFFFFFFu, lasttarget = 0, lastnext = 0;  // the neighbour's, most often the same
  std::uint32_t movefrom = 0, moveto = 0, moves = 0;  // pixels moved from one state to another, counted in runs
  bool held = false;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t index = px[i];
    const std::uint32_t target = pal[index];
    if (target == shownpx[i]) {  // most pixels show what they showed
      out[i] = 0xFF000000u | target;
      continue;
    }
    const std::uint32_t state = of[i];
    std::uint32_t next = state;
    if (state == last && target == lasttarget) {
      next = lastnext;
    } else if (refs_[state] == 1) {
      step(states_[state], target, lights[index], now);  // its own: changed in place
    } else {
      Memo& m = memo_[(state * 2654435761u ^ target * 40503u) >> 19 & 8191];
      if (m.frame != frame_ || m.state != state || m.target != target) {
        // shared: the pixels that change go to a state of their own
        if (free_.empty()) {
          next = static_cast<std::uint32_t>(states_.size());
          states_.push_back(states_[state]);
          refs_.push_back(0);
        } else {
          next = free_.back();
          free_.pop_back();
          states_[next] = states_[state];
        }
        step(states_[next], target, lights[index], now);
        m = {state, target, next, frame_};
      }
      next = m.next;
      last = state;
      lasttarget = target;
      lastnext = next;
    }
    if (next != state) {
      if (state != movefrom || next != moveto) {
        if (moves) move(movefrom, moveto, moves);
        movefrom = state;
        moveto = next;
        moves = 0;
      }
      ++moves;
      of[i] = next;
    }
    const std::uint32_t shown = states_[next].shown;
    held |= shown != target;
    shownpx[i] = shown;
    out[i] = 0xFF000000u | shown;
  }
  if (moves) move(movefrom, moveto, moves);
  settled_ = !held;
}

void Guard::move(std::uint32_t from, std::uint32_t to, std::uint32_t count) {
  refs_[to] += count;
  if ((refs_[from] -= count) == 0) free_.push_back(from);
}

// ---- The limit ----------------------------------------------------------------

void Limit::reset(int w, int h) {
  px_.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), Past{});
  cache_.assign(4096, Cached{});
  latest_ = 0;
  any_ = false;
}

const Light& Limit::lightof(std::uint32_t c) {
  Cached& e = cache_[(c * 2654435761u) >> 20];
  if (e.c != c) e = {c, light(c)};
  return e.l;
}

bool Limit::allows(std::size_t i, std::uint32_t c, std::uint32_t now) {
  const Past& p = px_[i];
  if (p.gn < Past::most && p.rn < Past::most) return true;  // room for a transition of either kind
  const Light& l = lightof(c);
  return (!general(p.g, l.lum) || p.gok(now)) && (!red(p.r, l.q, l.sat) || p.rok(now));
}

void Limit::show(std::size_t i, std::uint32_t c, std::uint32_t now) {
  Past& p = px_[i];
  const Light l = lightof(c);
  const bool first = p.g.dir == -2;  // nothing shown before: no transition can complete
  const int g = general(p.g, l.lum), r = red(p.r, l.q, l.sat);
  p.show(l, g, r, now);
  if (first) {  // the first colour takes a place of each kind
    record(p.gt, p.gn, now);
    record(p.rt, p.rn, now);
  }
  if (g || r || first) {
    latest_ = now;
    any_ = true;
  }
}

}  // namespace flash
