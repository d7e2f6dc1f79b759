// The colour drift and the palette step shared by the menu and the displays.
//
// Defined here, inline, because each is a step of every pass of the menu or
// a display: inlined, a pass calls nothing, so the loop keeps the colour, the
// index and the generator in registers (see rt::passes), where a call would
// make it store them all and read them back every pass.
#pragma once
#include <cstdint>

#include "program/shared/state.h"
#include "machine/gfx.h"
#include "machine/rt.h"

namespace drift {
// 32-bit signed sums and products that wrap instead of overflowing, as the
// machine's 32-bit arithmetic does. Only channels of 0 to 63 ever reach them,
// for which nothing wraps; the wrapping keeps odd colours defined.
inline std::int32_t add32(std::int32_t x, std::int32_t y) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(x) + static_cast<std::uint32_t>(y));
}
inline std::int32_t sub32(std::int32_t x, std::int32_t y) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(x) - static_cast<std::uint32_t>(y));
}
inline std::int32_t hi16(std::int16_t b) {  // b widened with its sign and shifted left by 16
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(b)) << 16);
}
inline std::int16_t mul256(std::int16_t g) {  // g * 256 formed in 16 bits
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(g) << 8);
}
// cdink's step for a colour whose channels all lie within 0 to 63, which
// every colour the program makes does: for those the split into channels is
// the three bytes and the pack puts them back, so the step is the channel
// isc / 2 (r, g, b) moved by one within 0 to 63 in place. The same value as
// the split, the switch and the pack, with no branch on the draw (a branch
// the generator makes random, mispredicted five times in six).
inline std::int32_t plainstep(std::int32_t c, int isc) {
  const int sh = (isc >> 1) * 8;
  const int ch = (c >> sh) & 0xFF;
  const int down = -(isc & 1);               // 0 up, -1 down
  const int one = 1 << sh;
  const int step = (one ^ down) - down;      // +one up, -one down
  const int room = -(ch != (63 & ~down));    // all ones unless at 63 going up or 0 going down
  return c + (step & room);
}
}  // namespace drift

// The packed colour of channels b, g, r: b * 65536 + (g * 256 + r), the sum in
// brackets formed in 16 bits.
inline std::int32_t pack(std::int16_t b, std::int16_t g, std::int16_t r) {
  const auto low = static_cast<std::int16_t>(drift::mul256(g) + r);
  return drift::add32(drift::hi16(b), low);
}

// c with one channel moved one step up or down, held within 0 to 63; exactly
// one random draw picks the channel and the direction.
inline std::int32_t cdink(std::int32_t c) {
  using namespace drift;
  const int draw = rt::rand() % 6;
  const auto isc = static_cast<std::int16_t>(draw);
  if ((c & ~0x3F3F3F) == 0) return plainstep(c, draw);
  auto b = static_cast<std::int16_t>(c / 65536);
  auto g = static_cast<std::int16_t>(sub32(c, hi16(b)) / 256);
  auto r = static_cast<std::int16_t>(sub32(sub32(c, hi16(b)), mul256(g)));
  switch (isc) {
    case 0: if (++r > 63) r = 63; break;
    case 1: if (--r < 0) r = 0; break;
    case 2: if (++g > 63) g = 63; break;
    case 3: if (--g < 0) g = 0; break;
    case 4: if (++b > 63) b = 63; break;
    case 5: if (--b < 0) b = 0; break;
  }
  return pack(b, g, r);
}

// c <- cdink(c); ic <- ic + 1, back to 1 after 255; entry ic takes c and is
// selected for drawing.
inline void pstep(state& s) {
  s.c = cdink(s.c);
  if (++s.ic > 255) s.ic = 1;
  gfx::_remappalette(s.ic, s.c);
  gfx::_setcolor(s.ic);
}
