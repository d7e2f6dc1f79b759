// Snapshots of the screen as indexed PNG files: one byte a pixel holding its
// colour index, and the mode's whole palette through the DAC rule.
#pragma once
#include <string>

#include "machine/frame.h"

namespace snapshot {

// Writes the frame to path. On failure returns false with a reason in err.
bool write(const char* path, const vga::Frame& f, std::string& err);

}  // namespace snapshot
