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
}  // namespace

std::uint8_t encode(float lin) {
  if (lin <= 0) return 0;
  if (lin >= 1) return 255;
  return enctable[static_cast<std::size_t>(lin * 65535.0f + 0.5f)];
}

Lin lin(std::uint32_t rgb) {
  return {lintable[(rgb >> 16) & 0xFF], lintable[(rgb >> 8) & 0xFF], lintable[rgb & 0xFF]};
}

float linear(std::uint8_t v) { return lintable[v]; }

void togrid(const vga::Frame& f, std::uint32_t* out) {
  std::uint32_t pal[256];
  dac::palette(f.pal, pal);
  const int fw = std::max(1, f.w), fh = std::max(1, f.h);
  for (int y = 0; y < gridh; ++y) {
    const std::uint8_t* row = f.px + static_cast<std::size_t>(y * fh / gridh) * fw;
    std::uint32_t* o = out + static_cast<std::size_t>(y) * gridw;
    if (fw * 2 == gridw) {
      for (int x = 0; x < fw; ++x) o[2 * x] = o[2 * x + 1] = 0xFF000000u | pal[row[x]];
    } else {
      for (int x = 0; x < gridw; ++x) o[x] = 0xFF000000u | pal[row[x * fw / gridw]];
    }
  }
}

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

// ---- A pixel's past -------------------------------------------------------------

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


bool Past::lumallowed(std::uint32_t now) const { return allowed(lumtimes, lumcount, now); }
bool Past::redallowed(std::uint32_t now) const { return allowed(redtimes, redcount, now); }

void Past::show(const Light& l, int tg, int tr, std::uint32_t now) {
  if (tg) record(lumtimes, lumcount, now);
  if (tr) record(redtimes, redcount, now);
  commit(lum, l.lum, false, tg);
  commit(red, l.q, l.sat, tr);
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
  if (p.lumcount < Past::most && p.redcount < Past::most) return true;  // room for a transition of either kind
  const Light& l = lightof(c);
  return (!general(p.lum, l.lum) || p.lumallowed(now)) && (!red(p.red, l.q, l.sat) || p.redallowed(now));
}

void Limit::show(std::size_t i, std::uint32_t c, std::uint32_t now) {
  Past& p = px_[i];
  const Light l = lightof(c);
  const bool first = p.lum.dir == -2;  // nothing shown before: no transition can complete
  const int g = general(p.lum, l.lum), r = red(p.red, l.q, l.sat);
  p.show(l, g, r, now);
  if (first) {  // the first colour takes a place of each kind
    record(p.lumtimes, p.lumcount, now);
    record(p.redtimes, p.redcount, now);
  }
  if (g || r || first) {
    latest_ = now;
    any_ = true;
  }
}

}  // namespace flash
