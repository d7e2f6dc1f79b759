// What a person is shown: the frame on the screen grid, made safe by the
// guard, presented the same way by every host (the window, the page, the
// window's recordings and lumivex-flash).
#pragma once
#include <cstdint>
#include <vector>

#include "hosts/shared/flash/flash.h"
#include "hosts/shared/flash/regions.h"
#include "machine/frame.h"

namespace flash {

// The guard: what a person is shown, made safe by construction, in two
// stages on the screen grid.
// - Each pixel is followed as the meter follows it, on the colours actually
//   shown. A pixel may complete at most five transitions of each kind in any
//   second; a change that would complete one more is shown only as far as
//   it stays short of a transition (the colour moves toward the new one, in
//   linear light), and the rest waits until the second has passed.
// - The mean of every region is followed by each of the meter's region
//   readings (Regions), on what the first stage would show; where showing it
//   would complete a sixth transition of one reading in a second, the pixels
//   moving that region the blocked way keep their colour, and if that is not
//   enough, every changed pixel under it.
// Keeping a colour completes no transition of any reading, so no pixel and
// no region ever flashes more than twice a second, and a picture whose
// changes are slower than that is shown exactly.
class Guard {
 public:
  // The frame as shown at time t (seconds, steady), as gridw x gridh pixels
  // 0xFFRRGGBB in out.
  void present(const vga::Frame& f, double t, std::uint32_t* out);
  // Forgets what was shown.
  void reset() { ready_ = false; }
  // Whether the last frame presented was shown exactly, no pixel held back:
  // presenting the same frame again would show the same. While not, a host
  // must go on presenting, unchanged frames too, so that what is held back
  // is let through when its time comes.
  bool settled() const { return settled_; }
  // How many pixels the region stage held back in the last frame, and the
  // most rounds it has needed for one frame.
  std::size_t regionheld() const { return regionheld_; }
  int regionrounds() const { return regions_.rounds(); }

  static constexpr int most = Past::most;  // transitions of one kind a pixel may complete in a second

  // The first stage's rule for one pixel, as the shared states apply it to
  // all the pixels of one state and target at once: a pixel's past, what
  // showing a target would do to it (decide), and taking that (apply).
  struct Pixel : Past {
    std::uint32_t shown = 0;           // 0xRRGGBB shown last
    std::uint32_t held = 0xFFFFFFFFu;  // a target it is holding back from, until freeat
    std::uint32_t freeat = 0;
  };
  // What showing a target would do to a pixel's past, worked out before it is
  // known whether the regions let it be shown.
  struct Decision {
    bool keep = false;  // nothing changes: held back from this very target
    std::int8_t g = 0, r = 0;
    std::uint32_t shown = 0, held = 0xFFFFFFFFu, freeat = 0;
    Light light{};
  };
  static void decide(const Pixel& p, std::uint32_t target, const Light& lt, std::uint32_t now, Decision& d);
  static void apply(Pixel& p, const Decision& d, std::uint32_t now);

 private:
  // decide with the light of the colours a held change is worked out on
  // taken from of (the guard's own: a cache of them, lightof).
  template <class Of>
  static void decide(const Pixel& p, std::uint32_t target, const Light& lt, std::uint32_t now, Decision& d, Of&& of);
  template <class Of>
  static void holdback(const Pixel& p, std::uint32_t target, int tg, bool okg, bool okr, std::uint32_t now, Decision& d,
                       Of&& of);
  const Light& lightof(std::uint32_t c);
  void init();
  std::uint32_t newstate(std::uint32_t from);
  void move(std::uint32_t from, std::uint32_t to, std::uint32_t count);

  bool ready_ = false;
  // Pixels with the same past share one state: the background, a line, an
  // area of one index. Each pixel names its state; a pixel whose colour
  // stays costs one comparison, and each state and new colour is worked out
  // once a frame. A state whose pixels are all shown the same is changed in
  // place.
  std::vector<std::uint32_t> shown_;  // per pixel, 0xRRGGBB shown last (unseen: 0xFFFFFFFF)
  std::vector<std::uint32_t> of_;     // per pixel, its state
  std::vector<Pixel> states_;
  std::vector<std::uint32_t> refs_, free_;  // pixels naming each state; states named by none
  // This frame's decisions: one for each state and target of the pixels that
  // change; the state they go to once a pixel of them is shown (a run that
  // is all of its state's pixels needs only the decision and the state).
  struct Pending {
    Decision d;
    std::uint32_t state, to;
    std::uint32_t pixels = 0, held = 0;  // how many pixels it is for, how many the regions held back
    std::uint32_t first = 0;             // its one run (more than one: 0xFFFFFFFF)
  };
  std::vector<Pending> pending_;  // room for one a pixel, filled from the start each frame
  // The pixels that change, in runs along a row of one state and one
  // target: the first pixel, how many, and their decision.
  struct Run {
    std::uint32_t i, n, pending;  // n with alone set: the run is every pixel of its state
  };
  static constexpr std::uint32_t alone = 1u << 31;
  std::vector<Run> runs_;
  std::vector<std::uint32_t> shared_;  // the runs of the decisions with more than one
  void take(Pending& p, std::uint32_t a, std::uint32_t b, std::uint32_t now, std::uint32_t& movefrom,
            std::uint32_t& moveto, std::uint32_t& moves);
  // The frame's column under each of the grid's, for frames colsof_ wide.
  std::uint16_t cols_[gridw] = {};
  int colsof_ = 0;
  struct Memo {
    std::uint32_t state, target, pending, frame;
  };
  std::vector<Memo> memo_;
  std::uint32_t frame_ = 0;
  std::vector<std::uint8_t> held_;  // per pixel, held back by the regions this frame
  // The palette as last presented and the light of each entry.
  std::uint32_t pal_[256] = {};
  Light lights_[256] = {};
  // The light of the colours a held change was worked out on, by a hash of
  // them (unused: 0xFFFFFFFF).
  struct Cached {
    std::uint32_t c = 0xFFFFFFFFu;
    Light l{};
  };
  std::vector<Cached> cache_;
  Regions regions_;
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
  const Guard& theguard() const { return guard_; }

 private:
  bool guarded_ = true;
  Guard guard_;
  std::vector<std::uint32_t> out_;  // made at the first frame, not before main
};

}  // namespace flash
