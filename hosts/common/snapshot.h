// Snapshots of the screen as indexed PNG files: one byte a pixel holding its
// colour index, and the mode's whole palette through the DAC rule.
#pragma once
#include <cstdint>
#include <string>

#include "machine/frame.h"

namespace snapshot {

// How a file is put at its path. Either way it is written whole to a new
// file beside it first, and on any failure (a full disk included) nothing
// is left but what was there before.
enum class Mode {
  replace,  // over whatever is there: a file, or a link itself (never what it points to)
  create,   // only where nothing is; fails with "File exists" otherwise
};

// Writes the frame to path. On failure returns false with the system's
// reason in err.
bool write(const char* path, const vga::Frame& f, std::string& err, Mode mode = Mode::replace);

// Writes w x h pixels 0x??RRGGBB to path as an RGB PNG: a picture as shown,
// which need not fit a palette.
bool writergb(const char* path, int w, int h, const std::uint32_t* px, std::string& err, Mode mode = Mode::replace);

}  // namespace snapshot
