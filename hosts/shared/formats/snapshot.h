// Snapshots of the screen as indexed PNG files: one byte a pixel holding its
// colour index, and the mode's whole palette through the DAC rule. Every
// picture written here carries a pHYs chunk (unit unknown) whose pixel
// aspect makes it 4:3, the shape of the screen it shows: 5:6 for 320 x 200,
// 5:12 for 640 x 200, square for 1280 x 960.
#pragma once
#include <cstdint>
#include <string>

#include "hosts/shared/files/newfile.h"
#include "machine/frame.h"

namespace snapshot {

// A screenshot's size (the window's Ctrl+F5, the page's): the screen's 4:3
// in square pixels, each pixel of either mode repeated whole.
constexpr int shotw = 1280, shoth = 960;

// How a file is put at its path (Mode, newfile.h): either way it is written
// whole to a new file beside it first, and on any failure (a full disk
// included) nothing is left but what was there before.

// Writes the frame to path. On failure returns false with the system's
// reason in err. With a size w x h (each 1 to files::maxside) the frame is scaled
// to it by nearest neighbour: pixel (x, y) is the frame's (x * f.w / w,
// y * f.h / h), so an integer multiple repeats each pixel exactly; 0 x 0 is
// the frame's own size.
bool write(const char* path, const vga::Frame& f, std::string& err, files::Mode mode = files::Mode::replace, int w = 0, int h = 0);
// The same into a new file just opened, which it closes; the caller puts it
// in place (files::Newfile::place, files::firstfree).
bool write(files::Newfile& out, const vga::Frame& f, std::string& err, int w = 0, int h = 0);

// Writes w x h pixels 0x??RRGGBB to path as an RGB PNG: a picture as shown,
// which need not fit a palette, with the same pHYs rule.
bool writergb(const char* path, int w, int h, const std::uint32_t* px, std::string& err, files::Mode mode = files::Mode::replace);

}  // namespace snapshot
