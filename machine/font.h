// The console's 8 x 8 font: printable ASCII; every other code is a blank cell.
#pragma once
#include <cstdint>

namespace font {
// Eight rows, top first; bit 7 of a row is the cell's leftmost pixel.
const std::uint8_t* glyph(unsigned char ch);
}  // namespace font
