#include "hosts/shared/flash/guard.h"

#include <algorithm>

#include "hosts/shared/screen/dac.h"

namespace flash {

namespace {

// How far along the way from s to t (0 to 1) a value that moves linearly
// from vs to vt may go and stay on the near side of bound.
float upto(float vs, float vt, float bound) {
  if (vt == vs) return 1;
  const float k = (bound - vs) / (vt - vs);
  return std::clamp(k, 0.0f, 1.0f);
}

}  // namespace

void Guard::decide(const Pixel& p, std::uint32_t target, const Light& lt, std::uint32_t now, Decision& d) {
  d = Decision{};
  // Held back from this very target, and no transition has left the second
  // since: the colour shown stays as it is until then (showing it again
  // completes nothing), which spares the work of holding it afresh.
  if (target == p.held && static_cast<std::int32_t>(now - p.freeat) < 0) {
    d.keep = true;
    d.shown = p.shown;
    return;
  }
  const int tg = general(p.lum, lt.lum), tr = red(p.red, lt.q, lt.sat);
  const bool okg = !tg || p.lumallowed(now), okr = !tr || p.redallowed(now);
  std::uint32_t shown = target;
  Light l = lt;
  int g = tg, r = tr;
  if (!okg || !okr) {
    d.held = target;
    d.freeat = (!okg ? p.lumtimes[0] : p.redtimes[0]) + 1000000u;
    if (!okg && !okr && static_cast<std::int32_t>(p.redtimes[0] - p.lumtimes[0]) < 0) d.freeat = p.redtimes[0] + 1000000u;
    const Lin cs = lin(p.shown);
    Lin c = lin(target);
    if (!okg) {
      // The target's colour at the nearest luminance that completes no
      // transition (with a margin for the rounding to 8 bits): darker, the
      // colour scaled down; lighter, mixed with white. So the hue shown is
      // the picture's own, and only its brightness waits.
      const float lc = lum(c);
      if (tg < 0) {
        const float top = p.lum.dir == +1 ? p.lum.extreme : p.lum.hi;
        const float floor = std::min(top - lumstep + 0.01f, darkest);
        const float a = lc < 1 ? std::clamp((floor - lc) / (1 - lc), 0.0f, 1.0f) : 0.0f;
        c = {c.r + a * (1 - c.r), c.g + a * (1 - c.g), c.b + a * (1 - c.b)};
      } else {
        const float bottom = p.lum.dir == -1 ? p.lum.extreme : p.lum.lo;
        const float ceiling = bottom + lumstep - 0.01f;
        const float a = lc > 0 ? std::clamp(ceiling / lc, 0.0f, 1.0f) : 0.0f;
        c = {c.r * a, c.g * a, c.b * a};
      }
    }
    const Light lc = light(std::uint32_t{encode(c.r)} << 16 | std::uint32_t{encode(c.g)} << 8 | encode(c.b));
    const int rc = red(p.red, lc.q, lc.sat);
    if (rc && !p.redallowed(now)) {
      // Only as far from the colour shown toward that one as keeps the red
      // quantity short of a transition; the luminance moves less than the
      // step above allows, so it stays short too.
      const float ds = redness(cs), dc = redness(c);
      float k = 1;
      if (rc < 0) {
        const float top = p.red.dir == +1 ? p.red.extreme : p.red.hi;
        k = upto(ds, dc, top - redstep + 2.0f);
      } else {
        const float bottom = p.red.dir == -1 ? p.red.extreme : p.red.lo;
        k = upto(ds, dc, bottom + redstep - 2.0f);
      }
      c = {cs.r + k * (c.r - cs.r), cs.g + k * (c.g - cs.g), cs.b + k * (c.b - cs.b)};
    }
    shown = std::uint32_t{encode(c.r)} << 16 | std::uint32_t{encode(c.g)} << 8 | encode(c.b);
    l = light(shown);
    g = general(p.lum, l.lum);
    r = red(p.red, l.q, l.sat);
    if ((g && !p.lumallowed(now)) || (r && !p.redallowed(now))) {
      // Rounding crossed the line after all: the colour shown stays.
      shown = p.shown;
      l = light(shown);
      g = r = 0;
    }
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
  states_.assign(1, Pixel{});  // every pixel as yet unseen
  refs_.assign(1, static_cast<std::uint32_t>(n));
  free_.clear();
  pending_.assign(n, Pending{});
  changed_.assign(n, 0);
  which_.assign(n, 0);
  memo_.assign(8192, Memo{0, 0, 0, 0});
  held_.assign(n, 0);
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
  Light lights[256];
  for (int i = 0; i < 256; ++i) lights[i] = light(pal[i]);
  // The first stage, pixel by pixel: what each would show, not yet taken.
  std::uint32_t* const shownpx = shown_.data();
  const std::uint32_t* const of = of_.data();
  const int fw = std::max(1, f.w), fh = std::max(1, f.h);
  const bool twice = fw * 2 == gridw;
  Pending* const pending = pending_.data();
  std::uint32_t pendings = 0;
  std::size_t changes = 0;
  bool shortof = false;  // a pixel shows other than its target
  std::uint32_t last = 0xFFFFFFFFu, lasttarget = 0, lastpending = 0;  // the neighbour's, most often the same
  for (int y = 0; y < gridh; ++y) {
    const std::uint8_t* row = f.px + static_cast<std::size_t>(y * fh / gridh) * fw;
    const std::size_t base = static_cast<std::size_t>(y) * gridw;
    for (int x = 0; x < gridw; ++x) {
      const std::size_t i = base + x;
      const std::uint8_t index = twice ? row[x >> 1] : row[x * fw / gridw];
      const std::uint32_t target = pal[index];
      if (target == shownpx[i]) {  // most pixels show what they showed
        out[i] = 0xFF000000u | target;
        continue;
      }
      const std::uint32_t state = of[i];
      std::uint32_t p;
      if (state == last && target == lasttarget) {
        p = lastpending;
      } else if (refs_[state] == 1) {
        p = pendings++;
        Pending& e = pending[p];
        decide(states_[state], target, lights[index], now, e.d);
        e.state = e.to = state;
        e.pixels = e.held = 0;
      } else {
        Memo& m = memo_[(state * 2654435761u ^ target * 40503u) >> 19 & 8191];
        if (m.frame != frame_ || m.state != state || m.target != target) {
          m = {state, target, pendings, frame_};
          Pending& e = pending[pendings++];
          decide(states_[state], target, lights[index], now, e.d);
          e.state = state;
          e.to = 0xFFFFFFFFu;
          e.pixels = e.held = 0;
        }
        p = m.pending;
        last = state;
        lasttarget = target;
        lastpending = p;
      }
      changed_[changes] = static_cast<std::uint32_t>(i);
      which_[changes] = p;
      ++changes;
      ++pending[p].pixels;
      const std::uint32_t shown = pending[p].d.shown;
      shortof |= shown != target;
      out[i] = 0xFF000000u | shown;
    }
  }
  // The second stage: the regions' means, on what the first would show.
  regionheld_ = regions_.limit(out, now, held_.data());
  // What is shown is taken: a pixel held back by the regions keeps its past.
  if (regionheld_)
    for (std::size_t k = 0; k < changes; ++k)
      if (held_[changed_[k]]) ++pending[which_[k]].held;
  std::uint32_t movefrom = 0, moveto = 0, moves = 0;  // pixels moved from one state to another, counted in runs
  for (std::size_t k = 0; k < changes; ++k) {
    const std::uint32_t i = changed_[k];
    if (held_[i]) {
      held_[i] = 0;
      continue;
    }
    Pending& p = pending[which_[k]];
    if (p.to == 0xFFFFFFFFu) {
      if (p.held == 0 && p.pixels == refs_[p.state]) {
        p.to = p.state;  // every pixel of a shared state shown the same: changed in place
        apply(states_[p.state], p.d, now);
        p.d.keep = true;
      } else {  // the pixels shown go to a state of their own
        p.to = newstate(p.state);
        apply(states_[p.to], p.d, now);
      }
    } else if (p.to == p.state && !p.d.keep) {  // alone in its state: changed in place, once
      apply(states_[p.state], p.d, now);
      p.d.keep = true;
    }
    shownpx[i] = out[i] & 0xFFFFFFu;
    if (p.to != p.state) {
      if (p.state != movefrom || p.to != moveto) {
        if (moves) move(movefrom, moveto, moves);
        movefrom = p.state;
        moveto = p.to;
        moves = 0;
      }
      ++moves;
      of_[i] = p.to;
    }
  }
  if (moves) move(movefrom, moveto, moves);
  // States made for pixels that were all held back are named by none.
  for (std::uint32_t k = 0; k < pendings; ++k)
    if (const Pending& p = pending[k]; p.to != p.state && p.to != 0xFFFFFFFFu && refs_[p.to] == 0) free_.push_back(p.to);
  regions_.commit(now);
  // Settled when every pixel shows its target: none held short by the
  // first stage, none held back by the second.
  settled_ = !shortof && regionheld_ == 0;
}

void Guard::move(std::uint32_t from, std::uint32_t to, std::uint32_t count) {
  refs_[to] += count;
  if ((refs_[from] -= count) == 0) free_.push_back(from);
}

}  // namespace flash
