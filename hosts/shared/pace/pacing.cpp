/*
 * Turns clock time into grants of key tests. Pacer::step decides: at a positive rate it grants
 * what grant() finds due or names the next frame's time, and at rate 0 it sizes grants by the
 * speed last measured until framedue() ends the frame. The host must report back through
 * granted(), since what is due is reckoned from that total. The free functions keep the ladder of
 * speeds and turn speeds into text and back, with 0 standing for max.
 */
#include "hosts/shared/pace/pacing.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace pace {

namespace {
constexpr std::int64_t top = fastest;
constexpr std::int64_t batch = 4096;      // the least grant at max speed
constexpr std::int64_t most = 1LL << 30;  // and the most
}  // namespace

std::int64_t testsdue(std::uint64_t ticks, std::uint64_t freq, std::int64_t speed) {
  // whole seconds and the rest apart, so nothing overflows for clocks of up
  // to 10^10 ticks a second and speeds up to 10^9
  const auto sp = static_cast<std::uint64_t>(speed);
  // The remainder is below freq, so its product stays under 10^19 and fits 64 bits. 1.5 s of
  // nanoseconds at speed 1000 gives 1000 + 500.
  return static_cast<std::int64_t>(ticks / freq * sp + ticks % freq * sp / freq);
}

namespace {

// normal / 2^10 ... normal * 2^19, rounded half up, then the top.
constexpr int nsteps = 31;
constexpr auto ladder = [] {
  std::array<std::int64_t, nsteps> t{};
  // Numerator and denominator are doubled so that the added half is a whole number: k = -4 gives
  // (2000 + 16) / 32 = 63.
  for (int k = -10; k < 20; ++k)
    t[static_cast<std::size_t>(k + 10)] = k >= 0 ? normal << k : (2 * normal + (1LL << -k)) / (2LL << -k);
  t[nsteps - 1] = top;
  return t;
}();
static_assert(ladder[0] == 1 && ladder[10] == normal && ladder[29] == 524288000 && ladder[30] == top);

}  // namespace

std::int64_t stepdown(std::int64_t s, std::int64_t reached) {
  if (s == 0) {  // from max: the step the program keeps up with
    // A reached of 3000 gives 2000; 0, not yet measured, falls through to 1.
    for (int i = nsteps - 1; i > 0; --i)
      if (ladder[static_cast<std::size_t>(i)] <= reached) return ladder[static_cast<std::size_t>(i)];
    return 1;
  }
  for (int i = nsteps - 1; i >= 0; --i)
    if (ladder[static_cast<std::size_t>(i)] < s) return ladder[static_cast<std::size_t>(i)];
  return 1;
}

std::int64_t stepup(std::int64_t s) {
  if (s == 0 || s >= top) return 0;
  for (auto v : ladder)
    if (v > s) return v;
  return 0;
}

std::string speedtext(std::int64_t speed) {
  if (speed == 0) return "max speed";
  return std::to_string(speed) + (speed == 1 ? " pass/s" : " passes/s");
}

std::int64_t speedstep(int n) {
  return n >= -10 && n <= 20 ? ladder[static_cast<std::size_t>(n + 10)] : 0;
}

std::string speedwords(std::int64_t speed) {
  if (speed == 0) return "max speed";
  if (speed == normal) return "normal speed";
  // the multiple of normal, exactly: a pass a second is a thousandth
  static_assert(normal == 1000, "the multiple is written with three decimals");
  const std::string whole = std::to_string(speed / normal);
  // Adding normal keeps the leading zeros: 63 becomes 1063, cut to "063", and 1500 leaves "500",
  // trimmed to "5".
  std::string frac = std::to_string(normal + speed % normal).substr(1);
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  const std::string exact = "speed x" + (frac.empty() ? whole : whole + "." + frac);
  if (speed > normal) return exact;
  // Rounded steps are matched against the ladder, not divided out: 63 is found at k = 4 and reads
  // x1/16.
  for (int k = 1; k <= 10; ++k)
    if (speed == ladder[static_cast<std::size_t>(10 - k)]) return "speed x1/" + std::to_string(1 << k);
  return exact;
}

std::int64_t parsespeed(const char* s) {
  if (!s) return -1;
  if (std::strcmp(s, "max") == 0) return 0;
  std::int64_t v = 0;
  if (!*s) return -1;
  for (; *s; ++s) {
    if (*s < '0' || *s > '9') return -1;
    v = v * 10 + (*s - '0');
    // Checked at each digit, so a long string is refused before v can overflow.
    if (v > top) return -1;
  }
  return v >= 1 ? v : -1;
}

bool parsespeed(const char* s, std::int64_t& speed) {
  const std::int64_t n = parsespeed(s);
  // 0 is a valid result here (max), so only a negative one is a failure.
  if (n < 0) return false;
  speed = n;
  return true;
}

Pacer::Pacer(int hz) : period_(1000000000LL / (hz > 0 ? hz : 60)), hz_(hz > 0 ? hz : 60) {}

void Pacer::restart(std::int64_t now, std::int64_t rate) {
  epoch_ = next_ = now;
  // given_ counts from epoch_, so the two must be reset together or grant() would subtract tests
  // of an earlier pace.
  given_ = 0;
  rate_ = rate;
  shown_ = false;
  timed_ = false;
  speed_ = 0;  // the program may be another loop now (a display after the menu's line)
}

std::int64_t Pacer::nextframe(std::int64_t now) {
  if (now < next_) return next_;
  next_ += period_;
  if (now > next_ + 4 * period_) next_ = now;
  return next_;
}

std::int64_t Pacer::grant(std::int64_t now) {
  const auto ticks = static_cast<std::uint64_t>(now > epoch_ ? now - epoch_ : 0);
  std::int64_t n = testsdue(ticks, 1000000000u, rate_) - given_;
  // At 1000 tests a second and 60 Hz the limit is 4 * (16 + 1) = 68. The + 1 keeps it above zero
  // when the rate is below the frame rate.
  if (n > 4 * (rate_ / hz_ + 1)) {
    restart(now, rate_);
    n = testsdue(static_cast<std::uint64_t>(period_), 1000000000u, rate_);
  }
  // given_ is not moved here: until the host calls granted(), the same tests stay due.
  return n;
}

Step Pacer::step(std::int64_t now, std::int64_t rate, bool waiting, bool keyed) {
  if (rate != rate_) restart(now, rate);
  if (rate_ == 0) {
    // A refused grant leaves given_ unchanged and is skipped; the clock test also rules out a
    // division by zero.
    if (timed_ && now > grantat_ && given_ > givenat_) {
      // what the last grant took, the host's check between included; a
      // rate that leaps is taken up to twice the last at a time
      const double v = double(given_ - givenat_) * 1e9 / double(now - grantat_);
      speed_ = speed_ > 0 ? std::min(v, 2 * speed_) : v;
    }
    // Both values are read before framedue(), which moves next_ and shownat_ when the frame is due
    // and would change them.
    const bool present = presentnext();
    const std::int64_t due = next_ - margin_ - (present ? presenting() : 0);
    if (framedue(now)) {
      // Stops the time spent on the frame from counting as part of a grant's time.
      timed_ = false;
      return {Step::frame, batch, 0, present};
    }
    // Dividing by 2e9 converts nanoseconds and halves: 10^6 tests a second with 10 ms left gives
    // 5000.
    const double fill = speed_ * double(due - now) / 2e9;
    const std::int64_t n = fill < double(batch) ? batch : fill > double(most) ? most : static_cast<std::int64_t>(fill);
    timed_ = true;
    grantat_ = now;
    givenat_ = given_;
    return {Step::grant, n, 0, false};
  }
  if (waiting) return {Step::keywaiting, 0, 0};
  if (keyed) return {Step::grant, std::max<std::int64_t>(1, grant(now)), 0};
  return {Step::sleep, 0, nextframe(now)};
}

bool Pacer::presentnext() const {
  if (!shown_) return true;
  // With a 16 ms period and a cost of 10 ms, the gap must reach 40 - 8 = 32 ms, so every second
  // frame is presented. The half period taken off absorbs jitter in the frame times.
  return next_ - period_ - shownat_ >= std::max(period_, 4 * presenting()) - period_ / 2;
}

bool Pacer::framedue(std::int64_t now) {
  const bool present = presentnext();
  if (now < next_ - margin_ - (present ? presenting() : 0)) return false;
  if (present) {
    shownat_ = next_ - period_;  // when this frame began
    shown_ = true;
  }
  next_ = now > next_ + 4 * period_ ? now + period_ : next_ + period_;
  return true;
}

void Pacer::begin(std::int64_t now, std::int64_t interval) {
  if (interval > 4000000 && interval < 100000000) {
    period_ = interval < period_ ? interval : period_ + (interval - period_) / 64;
    // hz_ follows period_, rounded to nearest and at least 1, because grant() divides by it.
    hz_ = std::max<std::int64_t>(1, (1000000000LL + period_ / 2) / period_);
  }
  next_ = now + period_;
}

void Pacer::presented(std::int64_t took) {
  cost_ = cost_ < 0 ? took : cost_ + (took - cost_) / 8;
}

void Pacer::measure(std::int64_t now, std::int64_t used) {
  if (marked_ && now - markat_ < 500000000) return;
  // The first call only sets the mark; a rate needs a second one at least half a second later.
  if (marked_) reached_ = static_cast<std::int64_t>(double(used - markused_) * 1e9 / double(now - markat_));
  marked_ = true;
  markat_ = now;
  markused_ = used;
}

}  // namespace pace
