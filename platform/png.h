// Snapshots of the adapter as indexed PNG files: one byte a pixel holding its
// colour index, and the mode's whole palette through the DAC rule.
#pragma once
#include <string>

#include "platform/vga.h"

namespace snap {

// Writes the screen of a to path. On failure returns false with a reason in err.
bool writepng(const char* path, const vga::Adapter& a, std::string& err);

}  // namespace snap
