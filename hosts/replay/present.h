// The frames a window would present, made by the scripted core in process:
// the menu or a display run at a speed, a frame taken every refresh, as the
// model has it and as the flash guard shows it, and both measured.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "hosts/shared/flash/flash.h"
#include "machine/frame.h"

namespace present {

struct Run {
  int picture = 0;             // 0 the menu, 1 to 8 a display
  std::int64_t speed = 1000;   // passes a second
  int hz = 60;                 // frames a second
  double seconds = 10;
  std::int32_t time = 1766361600;  // what the program's clock reads: its seed
};

struct Outcome {
  flash::Result model, guarded;  // the model's frames, and the frames the guard shows
  double same = 0;               // share of the pixels shown exactly as the model's, over all frames
  double diff = 0;               // mean difference of a channel, 0 to 255, where they differ
  double hold = 0;               // the longest a pixel showed other than the model's colour, seconds
  long frames = 0;
};

// Frame n as the model has it, and as the guard shows it on the screen grid
// (flash::gridw x gridh, 0xFFRRGGBB).
using Each = std::function<void(long n, const vga::Frame& model, const std::uint32_t* guarded)>;

Outcome measure(const Run& r, const Each& each = {});

}  // namespace present
