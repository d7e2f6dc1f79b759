// The window host's pace, pure: how many key tests each frame grants, so that
// the program runs at its speed in key tests a second whatever the frame
// rate. Times are nanoseconds of a steady clock.
#pragma once
#include <cstdint>

namespace window {

// Key tests due after ticks of a clock of freq ticks a second, at speed
// tests a second: floor(ticks * speed / freq), exact for any run length.
std::int64_t due(std::uint64_t ticks, std::uint64_t freq, std::int64_t speed);

// The speed after Ctrl+F11 (slower) or Ctrl+F12 (faster), within 1 to 10^9.
std::int64_t halve(std::int64_t speed);
std::int64_t twice(std::int64_t speed);

// A speed setting: a count from 1 to 10^9, or "max" (0). -1 if malformed.
std::int64_t parsespeed(const char* s);

class Pacer {
 public:
  explicit Pacer(int hz);

  // Starts the pace afresh at now, at rate key tests a second (0: max).
  void restart(std::int64_t now, std::int64_t rate);
  std::int64_t rate() const { return rate_; }
  std::int64_t period() const { return period_; }

  // Paced: when the next frame is due, one period after the last; after a
  // stall of more than four periods the frame clock starts again from now.
  std::int64_t nextframe(std::int64_t now);

  // Paced: the key tests due by now and not yet given. More than four
  // frames' worth means the program was held up (a stall, a busy machine):
  // the pace then restarts at now with one frame's share, instead of
  // catching up with a burst.
  std::int64_t grant(std::int64_t now);

  // The tests actually granted (a key waiting refuses a grant: those stay due).
  void give(std::int64_t n) { given_ += n; }

  // At max: whether a frame is due at now; if so the next is a period on.
  bool framedue(std::int64_t now);

 private:
  std::int64_t period_;
  std::int64_t hz_;
  std::int64_t epoch_ = 0, next_ = 0;  // when the pace began; when the next frame is due
  std::int64_t given_ = 0;             // key tests given since epoch
  std::int64_t rate_ = -1;
};

}  // namespace window
