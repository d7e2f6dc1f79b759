#include "hosts/shared/flash/flash.h"

namespace flash {

// ---- A pixel's past -------------------------------------------------------------

// allowed, record and Past's own are inline (flash.h): the guard asks them
// for every pixel that changes.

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
  return (!general(p.lum, l.lum, pixelsteps) || p.lumallowed(now)) && (!red(p.red, l.q, l.sat, pixelsteps) || p.redallowed(now));
}

void Limit::show(std::size_t i, std::uint32_t c, std::uint32_t now) {
  Past& p = px_[i];
  const Light l = lightof(c);
  const bool first = p.lum.dir == -2;  // nothing shown before: no transition can complete
  const int g = general(p.lum, l.lum, pixelsteps), r = red(p.red, l.q, l.sat, pixelsteps);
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
