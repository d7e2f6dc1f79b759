// What a person is shown: the frame on the screen grid, made safe by the
// guard, presented the same way by every host (the window, the page, the
// window's recordings and lumivex-flash).
#pragma once
#include <cstdint>
#include <vector>

#include "hosts/shared/flash/grid.h"
#include "hosts/shared/flash/pixels.h"
#include "hosts/shared/flash/regions.h"
#include "machine/frame.h"

namespace flash {

// The guard: what a person is shown, made safe by construction, in two
// stages on the screen grid.
// - Each pixel (Pixels) completes at most one transition of each kind in any
//   fifth of a second; a change that would complete one sooner is shown as
//   the nearest colour that completes none.
// - Each region's mean, of both sizes the limit allows (Regions), completes
//   at most one transition of each reading in each sixth of a second of the
//   clock and at most six in any second: the changes under a region whose
//   reading must wait go only the share of the way that keeps it short.
// Every pixel then has at most five transitions of a kind in any second and
// every region's reading at most six (the limit), and a picture whose
// changes are slower than that is shown exactly.
class Guard {
 public:
  // The frame as shown at time t (seconds, steady), as gridw x gridh pixels
  // 0xFFRRGGBB in out.
  void present(const vga::Frame& f, double t, std::uint32_t* out);
  // Forgets what was shown.
  void reset() { ready_ = false; }
  // Whether the last frame presented was shown exactly, no pixel held short:
  // presenting the same frame again would show the same. While not, a host
  // must go on presenting, unchanged frames too, so that what is held short
  // is let through when its time comes.
  bool settled() const { return settled_; }
  // How many pixels the regions held short in the last frame (for the figures).
  std::size_t regionheld() const { return regionheld_; }
  // Region transitions completed that the rule had no room for: 0 unless it
  // is broken (for the tests).
  long overruns() const { return regions_.overruns(); }

 private:
  bool ready_ = false;
  Pixels pixels_;
  Regions regions_;
  std::vector<std::uint16_t> share_;
  std::size_t regionheld_ = 0;
  bool settled_ = true;
};

// What every host shows: the frame on the screen grid, through the guard or
// straight through the DAC.
class Presenter {
 public:
  static constexpr int w = gridw, h = gridh;
  void guard(bool on) { guarded_ = on; }
  bool guarded() const { return guarded_; }
  // The frame shown at t (seconds, steady): w x h pixels 0xFFRRGGBB.
  const std::uint32_t* present(const vga::Frame& f, double t) {
    if (out_.empty()) out_.resize(static_cast<std::size_t>(w) * h);
    if (guarded_)
      guard_.present(f, t, out_.data());
    else
      togrid(f, out_.data());
    return out_.data();
  }
  // Whether presenting the same frame again would show the same: while not,
  // a host goes on presenting, unchanged frames too.
  bool settled() const { return !guarded_ || guard_.settled(); }

 private:
  bool guarded_ = true;
  Guard guard_;
  std::vector<std::uint32_t> out_;  // made at the first frame, not before main
};

}  // namespace flash
