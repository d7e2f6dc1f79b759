// The colour drift and the palette step shared by the menu and the displays.
#pragma once
#include <cstdint>

#include "common/state.h"

// The packed colour of channels b, g, r: b * 65536 + (g * 256 + r), the sum in
// brackets formed in 16 bits.
std::int32_t pack(std::int16_t b, std::int16_t g, std::int16_t r);

// c with one channel moved one step up or down, held within 0 to 63; exactly
// one random draw picks the channel and the direction.
std::int32_t cdink(std::int32_t c);

// c <- cdink(c); ic <- ic + 1, back to 1 after 255; entry ic takes c and is
// selected for drawing.
void pstep(state& s);
