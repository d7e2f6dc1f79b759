// The frames a window would present, made by the scripted core in process:
// the menu or a display run at a speed, keys pressed along the way if a
// session is given, a frame taken every refresh, as the model has it and as
// the flash guard shows it, both on the screen grid, and both measured.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hosts/replay/look.h"
#include "hosts/shared/flash/flash.h"
#include "hosts/shared/pace/pacing.h"
#include "hosts/shared/scripted/scripted.h"
#include "machine/frame.h"

namespace present {

// Keys pressed once so many passes have been made since the start.
struct Press {
  std::int64_t pass = 0;
  std::vector<std::uint16_t> keys;
};

struct Run {
  int picture = 0;             // 0 the menu, 1 to 8 a display (chosen at the start)
  std::int64_t speed = pace::normal;  // passes a second
  int hz = 60;                 // frames a second
  double seconds = 10;
  std::int32_t time = 1766361600;  // what the program's clock reads: its seed
  std::vector<Press> session;  // then these, in order of passes
  bool small = false;          // the meters measure regions of a sixth too (flash::Meter::Options)
};

struct Outcome {
  flash::Result model, guarded;  // the model's frames, and the frames the guard shows
  double same = 0;               // share of the grid's pixels shown exactly as the model's, over all frames
  double diff = 0;               // mean difference of a channel, 0 to 255, where they differ
  double hold = 0;               // the longest a pixel showed other than the model's colour, seconds
  Looks look;                    // how the guarded frames look beside the model's
  long frames = 0;
  int switches = 0;              // frames whose size differs from the frame before
};

// Frame n as the model has it, and as the guard shows it on the screen grid
// (flash::gridw x gridh, 0xFFRRGGBB).
using Each = std::function<void(long n, const vga::Frame& model, const std::uint32_t* guarded)>;

Outcome replay(const Run& r, const Each& each = {});

// A session of a person switching: the menu for 0.5 to 2 s, then a display
// chosen at random for 0.5 to 2 s, then the menu again, and so on for the
// given seconds at the given speed; the same seed gives the same session.
std::vector<Press> switches(std::uint64_t seed, std::int64_t speed, double seconds);

// A session from a replay script: idle lines pass the time, keys lines
// press keys; false, with the line, for any other directive.
bool session(const scripted::Script& s, std::vector<Press>& out, long& badline);

}  // namespace present
