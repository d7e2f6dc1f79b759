// The colour drift and the palette step.
#include <gtest/gtest.h>

#include "program/shared/drift.h"
#include "machine/adapter.h"
#include "machine/gfx.h"
#include "machine/rt.h"
#include "tests/support.h"

namespace {

// Seeds the generator so that the next draw below 6 is isc.
void force(int isc) {
  for (std::uint32_t s = 0;; ++s) {
    rt::srand(static_cast<std::uint16_t>(s));
    if (rt::rand() % 6 == isc) {
      rt::srand(static_cast<std::uint16_t>(s));
      return;
    }
  }
}

std::int32_t drift(std::int32_t c, int isc) {
  force(isc);
  return cdink(c);
}

TEST(Cdink, FromBlackAndWhite) {
  const std::int32_t black[6] = {1, 0, 256, 0, 65536, 0};
  const std::int32_t white[6] = {0x3F3F3F, 0x3F3F3E, 0x3F3F3F, 0x3F3E3F, 0x3F3F3F, 0x3E3F3F};
  for (int isc = 0; isc < 6; ++isc) {
    EXPECT_EQ(drift(0, isc), black[isc]) << isc;
    EXPECT_EQ(drift(0x3F3F3F, isc), white[isc]) << isc;
  }
}

TEST(Cdink, LimitsKeepTheArgument) {
  EXPECT_EQ(drift(0x00003F, 0), 0x00003F);  // red at 63, up
  EXPECT_EQ(drift(0x3F003F, 3), 0x3F003F);  // green at 0, down
  EXPECT_EQ(drift(0x201008, 5), 0x1F1008);
  EXPECT_EQ(drift(0x201008, 2), 0x201108);
}

TEST(Cdink, OneDrawAChangeOfAtMostOneChannelByOne) {
  rt::srand(999);
  harness::Lcg g{999};
  std::int32_t c = 0x123456 & 0x3F3F3F;
  for (int i = 0; i < 200000; ++i) {
    const std::int32_t d = cdink(c);
    g.next();
    ASSERT_EQ(rt::seed, g.s);  // exactly one draw
    ASSERT_EQ(d & ~0x3F3F3F, 0);
    int changed = 0;
    for (int sh : {0, 8, 16}) {
      const int a = (c >> sh) & 0xFF, b = (d >> sh) & 0xFF;
      ASSERT_LE(std::abs(a - b), 1);
      changed += a != b;
    }
    ASSERT_LE(changed, 1);
    c = d;
  }
}

TEST(Cdink, OddColoursFollowThe16BitArithmeticWithoutFault) {
  // Outside the colours the system makes, the split and pack still follow
  // their 16- and 32-bit rules: here green 200 wraps through 16 bits.
  const std::int32_t odd = 200 * 256 + 5;
  force(0);
  const std::int32_t got = cdink(odd);
  // g = 200, and g * 256 in 16 bits is -14336, so r comes out as 5 and the
  // repacked sum g * 256 + r, widened from 16 bits, is negative.
  EXPECT_EQ(got, static_cast<std::int16_t>(static_cast<std::uint16_t>(odd + 1)));
  for (std::int32_t c : {INT32_MIN, INT32_MAX, -1, 0x7F7F7F7F}) {
    force(4);
    (void)cdink(c);  // defined for every argument
  }
}

// cdink as the system computes it, from its 16- and 32-bit steps: b the
// quotient of c by 65536 toward zero, g that of the rest by 256, r the rest
// after g * 256 in 16 bits; the channel moved in 16 bits and held within 0
// to 63 on the side it moved to; the three packed again with g * 256 + r
// formed in 16 bits.
std::int32_t stated(std::int32_t c, int isc) {
  const std::int64_t wide = c;
  auto b = static_cast<std::int16_t>(wide / 65536);
  const std::int64_t rest = wide - std::int64_t{b} * 65536;
  auto g = static_cast<std::int16_t>(static_cast<std::int32_t>(rest) / 256);
  auto r = static_cast<std::int16_t>(rest - static_cast<std::int16_t>(static_cast<std::uint16_t>(g) << 8));
  int ch[3] = {r, g, b};
  int& v = ch[isc / 2];
  const auto moved = static_cast<std::int16_t>(isc % 2 ? v - 1 : v + 1);  // a 16-bit step, which can wrap
  v = isc % 2 ? (moved < 0 ? 0 : moved) : (moved > 63 ? 63 : moved);
  const auto low = static_cast<std::int16_t>(static_cast<std::int16_t>(static_cast<std::uint16_t>(ch[1]) << 8) + ch[0]);
  // the sum wraps in 32 bits, as the packed colour does
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(ch[2]) << 16) +
                                   static_cast<std::uint32_t>(std::int32_t{low}));
}

TEST(Cdink, EveryDrawOnColoursAtAndPastEachChannelsLimits) {
  std::uint16_t seed[6];
  for (int isc = 0; isc < 6; ++isc) {
    force(isc);
    seed[isc] = static_cast<std::uint16_t>(rt::seed);
  }
  const int levels[] = {0, 1, 2, 31, 62, 63, 64, 65, 127, 128, 200, 255};
  const int tops[] = {0, 1, 0x3F, 0x40, 0x7F, 0x80, 0xFF};  // the byte above b
  for (int t : tops)
    for (int b : levels)
      for (int g : levels)
        for (int r : levels) {
          const auto c = static_cast<std::int32_t>(static_cast<std::uint32_t>(t) << 24 | b << 16 | g << 8 | r);
          for (int isc = 0; isc < 6; ++isc) {
            rt::srand(seed[isc]);
            ASSERT_EQ(cdink(c), stated(c, isc)) << std::hex << "c " << c << " isc " << isc;
          }
        }
}

TEST(Pack, MatchesTheChannels) {
  EXPECT_EQ(pack(0, 0, 0), 0);
  EXPECT_EQ(pack(63, 63, 63), 0x3F3F3F);
  EXPECT_EQ(pack(1, 2, 3), 0x010203);
}

TEST(PaletteStep, WrapsFrom255To1AndNeverTouchesEntry0) {
  struct Case {
    std::int16_t ic, next;
  } cases[] = {{255, 1}, {254, 255}, {1, 2}};
  for (const auto& k : cases) {
    harness::reset();
    gfx::_setvideomode(19);
    state s{};
    s.c = 0x102030;
    s.ic = k.ic;
    rt::srand(5);
    pstep(s);
    EXPECT_EQ(s.ic, k.next);
    EXPECT_EQ(vga::adapter.color, k.next);
    const auto u = static_cast<std::uint32_t>(s.c);
    EXPECT_EQ(vga::adapter.pal[k.next][0], u & 0x3F);
    EXPECT_EQ(vga::adapter.pal[k.next][1], (u >> 8) & 0x3F);
    EXPECT_EQ(vga::adapter.pal[k.next][2], (u >> 16) & 0x3F);
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(vga::adapter.pal[0][ch], 0);
  }
}

TEST(PaletteStep, NeighbouringEntriesDifferByOneStep) {
  harness::reset();
  gfx::_setvideomode(19);
  state s{};
  s.c = 0x202020;
  s.ic = 10;
  rt::srand(77);
  pstep(s);
  pstep(s);
  int diff = 0;
  for (int ch = 0; ch < 3; ++ch) diff += std::abs(vga::adapter.pal[11][ch] - vga::adapter.pal[12][ch]);
  EXPECT_LE(diff, 1);
}

}  // namespace
