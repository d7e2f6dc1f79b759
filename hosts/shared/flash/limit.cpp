/*
 * Follows each pixel on a luminance and a red track, each with the time of its last transition.
 * allows tests a colour against them without changing them, and show records it; reset must come
 * first, since it sizes the pixels and the cache.
 */
#include "hosts/shared/flash/limit.h"

namespace flash {

void Limit::reset(int w, int h) {
  Past fresh;
  // The subtraction wraps, so at time 0 now - lumat is exactly spacing, which already counts as
  // room.
  fresh.lumat = fresh.redat = 0u - rule::spacing;  // room for a transition at any time from 0 on
  px_.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fresh);
  cache_.assign(4096, Cached{});
  latest_ = 0;
  any_ = false;
}

const Light& Limit::lightof(std::uint32_t c) {
  // The product's top 12 bits pick one of the 4096 entries.
  Cached& e = cache_[(c * 2654435761u) >> 20];
  if (e.c != c) e = {c, light(c)};
  return e.l;
}

bool Limit::allows(std::size_t i, std::uint32_t c, std::uint32_t now) {
  const Past& p = px_[i];
  const bool lumroom = now - p.lumat >= rule::spacing, redroom = now - p.redat >= rule::spacing;
  if (lumroom && redroom) return true;
  const Light& l = lightof(c);
  return (lumroom || !general(p.lum, l.lum, pixelsteps)) && (redroom || !red(p.red, l.q, l.sat, pixelsteps));
}

void Limit::show(std::size_t i, std::uint32_t c, std::uint32_t now) {
  Past& p = px_[i];
  const Light l = lightof(c);
  // Read before commit can change dir.
  const bool first = p.lum.dir == -2 && firstplace_;  // nothing shown before: the first colour takes a transition's place
  const int g = general(p.lum, l.lum, pixelsteps), r = red(p.red, l.q, l.sat, pixelsteps);
  commit(p.lum, l.lum, false, g);
  commit(p.red, l.q, l.sat, r);
  if (g || first) p.lumat = now;
  if (r || first) p.redat = now;
  if (g || r || first) {
    latest_ = now;
    any_ = true;
  }
}

}  // namespace flash
