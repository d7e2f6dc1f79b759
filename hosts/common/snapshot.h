// Snapshots of the screen as indexed PNG files: one byte a pixel holding its
// colour index, and the mode's whole palette through the DAC rule.
#pragma once
#include <cstdint>
#include <string>

#include "machine/frame.h"

namespace snapshot {

// Writes the frame to path. On failure returns false with a reason in err.
bool write(const char* path, const vga::Frame& f, std::string& err);

// Writes w x h pixels 0x??RRGGBB to path as an RGB PNG: a picture as shown,
// which need not fit a palette.
bool writergb(const char* path, int w, int h, const std::uint32_t* px, std::string& err);

}  // namespace snapshot
