#include "common/drift.h"

#include "machine/gfx.h"
#include "machine/rt.h"

namespace {
// 32-bit signed sums and products that wrap instead of overflowing, as the
// machine's 32-bit arithmetic does. Only channels of 0 to 63 ever reach them,
// for which nothing wraps; the wrapping keeps odd colours defined.
std::int32_t add32(std::int32_t x, std::int32_t y) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(x) + static_cast<std::uint32_t>(y));
}
std::int32_t sub32(std::int32_t x, std::int32_t y) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(x) - static_cast<std::uint32_t>(y));
}
std::int32_t hi16(std::int16_t b) {  // b widened with its sign and shifted left by 16
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(b)) << 16);
}
std::int16_t mul256(std::int16_t g) {  // g * 256 formed in 16 bits
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(g) << 8);
}
}  // namespace

std::int32_t pack(std::int16_t b, std::int16_t g, std::int16_t r) {
  const auto low = static_cast<std::int16_t>(mul256(g) + r);
  return add32(hi16(b), low);
}

std::int32_t cdink(std::int32_t c) {
  auto b = static_cast<std::int16_t>(c / 65536);
  auto g = static_cast<std::int16_t>(sub32(c, hi16(b)) / 256);
  auto r = static_cast<std::int16_t>(sub32(sub32(c, hi16(b)), mul256(g)));
  const std::int16_t isc = static_cast<std::int16_t>(rt::rand() % 6);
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

void pstep(state& s) {
  s.c = cdink(s.c);
  if (++s.ic > 255) s.ic = 1;
  gfx::_remappalette(s.ic, s.c);
  gfx::_setcolor(s.ic);
}
