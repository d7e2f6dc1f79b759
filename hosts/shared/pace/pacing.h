// The pace every live host keeps, pure: how many key tests each frame grants,
// so that the program runs at its speed in key tests a second whatever the
// frame rate, when a refill sleeps, when a frame is let go at max speed. The
// hosts keep only how they sleep, wake and present. Times are nanoseconds of
// a steady clock, always passed in.
#pragma once
#include <cstdint>
#include <string>

namespace pace {

// The normal speed, key tests a second: what every host starts at unless told
// otherwise, and what the speeds in words are measured against.
constexpr std::int64_t normal = 1000;
// The highest speed a person can ask for by number; above it only max (0).
constexpr std::int64_t fastest = 1000000000;
// What a speed setting takes, as every host's messages say it.
inline constexpr const char* speeds = "a number of passes a second from 1 to 1000000000, or max";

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

// A speed in the words people use for it, against the normal speed (1000
// passes a second): "normal speed", "speed x2", "speed x1.5", the steps
// below as fractions ("speed x1/2", "speed x1/16": 63 passes a second is the
// step a sixteenth of normal), other speeds below as decimals ("speed
// x0.3"), "max speed".
std::string speedwords(std::int64_t speed);

// The step n of Ctrl+F12 above the normal speed (below it, for n under 0,
// of Ctrl+F11): -10 (1 pass a second) to 20 (10^9); 0 outside.
std::int64_t speedstep(int n);

// A speed setting: a count from 1 to 10^9, or "max" (0). -1 if malformed.
std::int64_t parsespeed(const char* s);
// The same into speed, as every host's settings take it: false, speed as
// it was, when malformed.
bool parsespeed(const char* s, std::int64_t& speed);

// What a live host's refill does next, at the speed asked for now.
struct Step {
  enum Kind {
    keywaiting,  // a key waits: return at once, so that the program reads it (a grant would be refused)
    grant,       // grant n key tests now
    sleep,       // paced: present, sleep until the next frame (until), then grant what is due by then (Pacer::grant)
    frame,       // at max: the frame's time is up: present it if present says so, let the frame go (the
                 // window hands it over, the page sleeps to its next animation frame), then grant n
  } kind = keywaiting;
  std::int64_t n = 0;
  std::int64_t until = 0;
  bool present = false;
};

class Pacer {
 public:
  explicit Pacer(int hz);

  // Starts the pace afresh at now, at rate key tests a second (0: max).
  void restart(std::int64_t now, std::int64_t rate);
  std::int64_t rate() const { return rate_; }
  std::int64_t period() const { return period_; }

  // The next step of a refill at now, at rate key tests a second (0: max);
  // a rate other than the last starts the pace afresh at now.
  //
  // Paced: waiting, a key waits in the keyboard buffer: the program sees it.
  // keyed: keys were pressed into it since the program last slept; the key
  // test that follows them (the menu's discard loop ends with one) then
  // comes at once, as it would a pass later on the machine modelled:
  // granted now from the next frame's share (at least one test), instead of
  // after a frame's sleep. Otherwise sleep until the next frame.
  //
  // At max: grants, each a check of the clock apart, until the frame's time
  // is up (framedue), then a frame. Each grant is half of what the time left
  // in the frame holds at the rate the program made its last grant (the
  // tests given over the time between the two steps), and at least 4096:
  // a few checks a frame, however fast the program, and the last grant
  // before the frame's time short, so that the frame is let go late by at
  // most 4096 tests' time. The host tells the pacer the tests it granted
  // (granted) at max as well; a grant refused (a key waiting) is not a rate.
  Step step(std::int64_t now, std::int64_t rate, bool waiting, bool keyed);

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

  // Counts the tests actually granted (a key waiting refuses a grant: those
  // stay due); at max, what the program's rate is measured by.
  void granted(std::int64_t n) { given_ += n; }

  // At max: whether the frame's time is up at now. A frame is due a period
  // after the last one was due (not after now, so frames come at the
  // refresh however seldom this is asked), unless that is over four periods
  // late: then the next is due a period after now. Where the host's frames
  // are begun by another (begin), it is due a period after the frame began.
  // Either way the host's margin comes off the frame's time, and so does
  // what presenting takes when this frame is to be presented.
  bool framedue(std::int64_t now);

  // Whether the frame due next is to be presented at max: when a quarter of
  // the time since the last one presented covers what presenting takes.
  // Where presenting is dear on the program's own thread (the page's flash
  // guard with every pixel changing every frame), every other frame or
  // fewer, so that the program keeps most of the time; where it is cheap
  // (a hand-over to another thread), every frame.
  bool presentnext() const;

  // Where the host's frames are begun by another (a browser's animation
  // frames): one began at now, interval after the one before by the frames'
  // own times. The refresh is taken as the shortest interval lately (a frame
  // missed makes one longer), drifting up by a 64th of a longer one, and
  // intervals outside 4 to 100 ms say nothing of it.
  void begin(std::int64_t now, std::int64_t interval);

  // What presenting a frame took on the program's thread (the first
  // measure as it is, then smoothed by an eighth).
  void presented(std::int64_t took);
  std::int64_t presenting() const { return cost_ < 0 ? 0 : cost_; }

  // At max, the margin: time left at the end of each frame to the rest of
  // the host (a browser's own work); none unless set.
  void setmargin(std::int64_t margin) { margin_ = margin; }

  // Measures the rate the program reaches, key tests a second over about
  // half a second, from the tests it has made that found no key (used, as
  // the host counts them) by now; reached() is 0 until measured. Ctrl+F11
  // at max steps down from it.
  void measure(std::int64_t now, std::int64_t used);
  std::int64_t reached() const { return reached_; }

 private:
  std::int64_t period_;
  std::int64_t hz_;
  std::int64_t epoch_ = 0, next_ = 0;  // when the pace began; when the next frame is due
  std::int64_t given_ = 0;             // key tests given since epoch
  std::int64_t rate_ = -1;
  std::int64_t margin_ = 0, cost_ = -1;  // at max: the host's margin; presenting's cost (-1: not yet measured)
  std::int64_t shownat_ = 0;             // when the frame last presented at max began
  bool shown_ = false;                   // a frame has been presented at max since the pace began
  std::int64_t markat_ = 0, markused_ = 0, reached_ = 0;
  bool marked_ = false;
  // At max: when the last grant in this frame was decided and the tests given by then (timed_: there
  // was one since the frame began); the key tests a second the program made lately (0: not known).
  std::int64_t grantat_ = 0, givenat_ = 0;
  bool timed_ = false;
  double speed_ = 0;
};

}  // namespace pace
