// The window host's pace, pure: how many key tests each frame grants, so that
// the program runs at its speed in key tests a second whatever the frame
// rate. Times are nanoseconds of a steady clock.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace window {

// Key tests due after ticks of a clock of freq ticks a second, at speed
// tests a second: floor(ticks * speed / freq), exact for any run length.
std::int64_t testsdue(std::uint64_t ticks, std::uint64_t freq, std::int64_t speed);

// The speeds Ctrl+F11 and Ctrl+F12 step through: the default times a power
// of two (1000, 2000, 4000 ... and 500, 250, 125, 63, 31, 16, 8, 4, 2, 1,
// rounded), up to 10^9, then max. Being fixed steps, halving then doubling
// comes back to where it was, and the default is always a step.
// Ctrl+F11: the step below speed (1 stays 1); from max (0), the step at or
// below reached, the rate the program is reaching.
std::int64_t stepdown(std::int64_t speed, std::int64_t reached);
// Ctrl+F12: the step above speed; past 10^9, max (0), which stays max.
std::int64_t stepup(std::int64_t speed);

// A speed as the title and the notices say it: "1 pass/s", "500 passes/s",
// "max speed".
std::string speedtext(std::int64_t speed);

// A speed setting: a count from 1 to 10^9, or "max" (0). -1 if malformed.
std::int64_t parsespeed(const char* s);

// The spread of many durations without keeping each: how many fell in each
// step of width step, up to steps of them (longer ones count in the last),
// for the medians and 99th percentiles that LUMIVEX_STATS prints.
class Spread {
 public:
  Spread(std::int64_t step, int steps) : step_(step), n_(static_cast<std::size_t>(steps), 0) {}
  void add(std::int64_t d);
  std::int64_t count() const { return total_; }
  // The least duration that a share q (0 to 1) of them do not exceed, to the
  // upper end of its step; 0 when there are none.
  std::int64_t quantile(double q) const;

 private:
  std::int64_t step_;
  std::vector<std::int64_t> n_;
  std::int64_t total_ = 0;
};

// What a paced refill does next, once the frame is handed over and the
// keys that came in are taken.
struct Step {
  enum Kind {
    see,    // a key waits: the program sees it now (a grant would be refused)
    grant,  // grant n key tests now
    sleep,  // sleep until the next frame (until), then grant what is due by then
  } kind = see;
  std::int64_t n = 0;
  std::int64_t until = 0;
};

class Pacer {
 public:
  explicit Pacer(int hz);

  // Starts the pace afresh at now, at rate key tests a second (0: max).
  void restart(std::int64_t now, std::int64_t rate);
  std::int64_t rate() const { return rate_; }
  std::int64_t period() const { return period_; }

  // Paced: when the next frame is due, one period after the last; after a
  // stall of more than four periods the frame clock starts again from now.
  // A wait for it that ended early (a key came) waits for the same frame
  // again: called before that frame's time, it names the same time.
  std::int64_t nextframe(std::int64_t now);

  // Paced: the key tests due by now and not yet given. More than four
  // frames' worth means the program was held up (a stall, a busy machine):
  // the pace then restarts at now with one frame's share, instead of
  // catching up with a burst.
  std::int64_t grant(std::int64_t now);

  // Paced: the next step at now. waiting: a key waits in the keyboard
  // buffer. keyed: keys were pressed into it since the program last slept;
  // the key test that follows them (the menu's discard loop ends with one)
  // then comes at once, as it would a pass later on the machine modelled:
  // granted now from the next frame's share (at least one test), instead
  // of after a frame's sleep.
  Step step(std::int64_t now, bool waiting, bool keyed);

  // The tests actually granted (a key waiting refuses a grant: those stay due).
  void give(std::int64_t n) { given_ += n; }

  // At max: whether a frame is due at now; if so the next is due a period
  // after this one was (not after now, so frames come at the refresh however
  // seldom this is asked), unless this one is over four periods late: then
  // a period after now.
  bool framedue(std::int64_t now);

 private:
  std::int64_t period_;
  std::int64_t hz_;
  std::int64_t epoch_ = 0, next_ = 0;  // when the pace began; when the next frame is due
  std::int64_t given_ = 0;             // key tests given since epoch
  std::int64_t rate_ = -1;
};

}  // namespace window
