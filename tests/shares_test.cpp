// The region stage's shares: whatever each pixel does within the shares
// the regions give it, no region completes a transition a reading has no
// room for; both builds of the regions' kernel give the same bits; and a
// recording's large regions are held to the limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "hosts/shared/flash/light.h"
#include "hosts/shared/flash/quantities.h"
#include "hosts/shared/flash/regions.h"

namespace {

std::uint64_t mix(std::uint64_t& s) {
  s += 0x9E3779B97F4A7C15ull;
  std::uint64_t z = s;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A picture of w x h that flickers in patches: each patch of 4 x 4 pixels
// takes one of a few colours (black, white, saturated red, grey and
// orange) at random each frame, so regions' means move a lot, often both
// ways at once under one region.
struct Flicker {
  int w, h;
  std::uint64_t seed;
  std::uint32_t at(int x, int y, int frame) const {
    static constexpr std::uint32_t colours[] = {0x000000, 0xFFFFFF, 0xFF0000, 0x808080, 0xFF8000, 0xC00010};
    std::uint64_t s = seed ^ (static_cast<std::uint64_t>(frame) << 32) ^ static_cast<std::uint64_t>((y / 4) * 1000 + x / 4);
    return colours[mix(s) % 6];
  }
};

// What a pixel of one frame may show, given its shares: going from what it
// shows toward its target, each quantity's change within its share of the
// full change (the same test Pixels makes), or else keeping its colour.
struct Chooser {
  std::uint32_t unit;
  std::uint64_t seed;
  std::uint32_t pick(std::uint32_t was, std::uint32_t want, const std::uint16_t share[3]) {
    if (was == want) return was;
    const flash::Quantities a = flash::quantities(was, unit), b = flash::quantities(want, unit);
    const std::int64_t full[3] = {std::int64_t{b.y} - a.y, (std::int64_t{b.r} - b.gb) - (std::int64_t{a.r} - a.gb),
                                  std::int64_t{b.i} - a.i};
    // any of a few blends, chosen at random: most likely the most allowed
    const double least = std::min({share[0], share[1], share[2]}) / double(flash::Regions::whole);
    const double ks[] = {least, least * 0.5, least * 0.25, 1, 0};
    for (int k = static_cast<int>(mix(seed) % 3); k < 5; ++k) {
      const flash::Lin o = flash::lin(was), t = flash::lin(want);
      const double f = ks[k];
      const std::uint32_t c = flash::encode(flash::Lin{o.r + f * (t.r - o.r), o.g + f * (t.g - o.g), o.b + f * (t.b - o.b)});
      const flash::Quantities q = flash::quantities(c, unit);
      const std::int64_t moved[3] = {std::int64_t{q.y} - a.y, (std::int64_t{q.r} - q.gb) - (std::int64_t{a.r} - a.gb),
                                     std::int64_t{q.i} - a.i};
      bool within = true;
      for (int j = 0; j < 3; ++j) {
        const std::int64_t m = moved[j] * flash::Regions::whole, lim = full[j] * share[j];
        within &= full[j] >= 0 ? m >= 0 && m <= lim : m <= 0 && m >= lim;
      }
      if (within) return c;
    }
    return was;
  }
};

// Runs frames of a flicker through the regions alone, each pixel showing
// what a Chooser picks within its shares: returns what was noted of each
// frame (the shares' sum and the region transitions' latest time), and the
// transitions that had no room.
struct Outcome {
  std::vector<std::uint64_t> frames;
  long overruns = 0, held = 0;
};
Outcome run(int w, int h, int fps, int frames, std::uint64_t seed, double gap = 0) {
  flash::Regions regions;
  regions.reset(w, h);
  Flicker pic{w, h, seed};
  Chooser ch{regions.unit(), seed};
  const std::size_t n = static_cast<std::size_t>(w) * h;
  std::vector<std::uint32_t> shown(n, 0), want(n);
  std::vector<std::uint16_t> share(3 * n);
  Outcome o;
  for (int f = 0; f < frames; ++f) {
    const double t = f / double(fps) + (f >= frames / 2 ? gap : 0);
    const auto now = static_cast<std::uint32_t>(static_cast<std::uint64_t>(t * 1e6));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * w + x;
        want[i] = f == 0 ? pic.at(x, y, 0) : pic.at(x, y, f);
        regions.change(i, flash::quantities(shown[i], regions.unit()), flash::quantities(want[i], regions.unit()));
      }
    std::uint64_t sum = 0;
    if (f > 0 && regions.cooling(now) && regions.limit(now, share.data())) {
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint16_t s[3] = {share[i], share[n + i], share[2 * n + i]};
        sum += s[0] + s[1] + s[2];
        if (std::min({s[0], s[1], s[2]}) == flash::Regions::whole) continue;
        const std::uint32_t c = ch.pick(shown[i], want[i], s);
        o.held += c != want[i];
        want[i] = c;
        regions.change(i, flash::quantities(shown[i], regions.unit()), flash::quantities(c, regions.unit()));
      }
    }
    regions.commit(now);
    shown = want;
    std::uint32_t latest = 0;
    regions.latest(latest);
    o.frames.push_back(sum * 1000003u ^ latest);
  }
  o.overruns = regions.overruns();
  return o;
}

TEST(RegionShares, WhateverPixelsDoWithinTheirSharesNoReadingOverrunsItsBudget) {
  struct Case {
    const char* what;
    int w, h, fps;
    double gap;  // seconds missed halfway (a stalled window)
  } cases[] = {
      {"60 x 30 at 60 Hz", 60, 30, 60, 0},
      {"64 x 30 at 144 Hz", 64, 30, 144, 0},
      {"61 x 31 at 50 Hz, a 1.5 s stall halfway", 61, 31, 50, 1.5},
      {"90 x 20 at 240 Hz", 90, 20, 240, 0},
  };
  for (const auto& c : cases)
    for (std::uint64_t seed : {1u, 2u, 3u}) {
      const Outcome o = run(c.w, c.h, c.fps, 3 * c.fps, seed, c.gap);
      EXPECT_EQ(o.overruns, 0) << c.what << ", seed " << seed;
      EXPECT_GT(o.held, 0) << c.what << ", seed " << seed << ": the flicker was never held";
    }
}

// The clock is 32 bits of microseconds and wraps every 71.6 minutes: a run
// across the wrap keeps to the budgets as before it.
TEST(RegionShares, TheClockWrappingChangesNothing) {
  flash::Regions regions;
  regions.reset(40, 20);
  Flicker pic{40, 20, 7};
  const std::size_t n = 40 * 20;
  std::vector<std::uint32_t> shown(n, 0);
  std::vector<std::uint16_t> share(3 * n);
  const std::uint32_t start = 0u - 1500000u;  // 1.5 s before the wrap
  long held = 0;
  for (int f = 0; f < 180; ++f) {
    const std::uint32_t now = start + static_cast<std::uint32_t>(f) * 16667u;
    std::vector<std::uint32_t> want(n);
    for (std::size_t i = 0; i < n; ++i) {
      want[i] = pic.at(static_cast<int>(i % 40), static_cast<int>(i / 40), f);
      regions.change(i, flash::quantities(shown[i], regions.unit()), flash::quantities(want[i], regions.unit()));
    }
    if (f > 0 && regions.cooling(now) && regions.limit(now, share.data()))
      for (std::size_t i = 0; i < n; ++i)
        if (std::min({share[i], share[n + i], share[2 * n + i]}) != flash::Regions::whole && want[i] != shown[i]) {
          want[i] = shown[i];  // held whole, as a recording holds
          regions.change(i, flash::quantities(shown[i], regions.unit()), flash::quantities(shown[i], regions.unit()));
          ++held;
        }
    regions.commit(now);
    shown = want;
  }
  EXPECT_EQ(regions.overruns(), 0);
  EXPECT_GT(held, 0);
}

// The kernel is built for any x86-64 and again for AVX2: both give the same
// shares and transitions, frame by frame.
TEST(RegionShares, BothBuildsOfTheKernelGiveTheSameBits) {
  const char* was = std::getenv("LUMIVEX_FLASH_KERNEL");
  const std::string keep = was ? was : "";
  setenv("LUMIVEX_FLASH_KERNEL", "any", 1);
  const Outcome any = run(64, 40, 60, 150, 11);
  setenv("LUMIVEX_FLASH_KERNEL", "v3", 1);
  const Outcome v3 = run(64, 40, 60, 150, 11);
  if (was)
    setenv("LUMIVEX_FLASH_KERNEL", keep.c_str(), 1);
  else
    unsetenv("LUMIVEX_FLASH_KERNEL");
  EXPECT_EQ(any.frames, v3.frames);
  EXPECT_EQ(any.held, v3.held);
  EXPECT_GT(any.held, 0);
}

}  // namespace
