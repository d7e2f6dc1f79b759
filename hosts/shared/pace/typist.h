// The keys a live host types for the person, pure: the display asked for at
// the start, and with a cycle, every so often a key that stops the display
// and the next display's number. Typed as a person would type them, so the
// program goes through its menu as it always does and carries its colour
// from one display to the next.
#pragma once
#include <cstdint>

namespace pace {

class Typist {
 public:
  // first: the display to start in, 1 to 8 (0: none, the menu waits for the
  // person); every: nanoseconds a display runs before the next one is
  // typed (0: never).
  Typist(int first, std::int64_t every);

  // The keys to type now. Called at every refill with the screen's mode, the time (nanoseconds of
  // a steady clock) and the key tests made so far that found no key; writes
  // the keys to press now into keys and returns how many (0 to 2).
  //
  // A number is typed once the menu has made a key test since its first
  // refill: the menu drops the keys waiting when it starts, and its discard
  // loop ends with a key test that finds none, which is the first refill
  // there (and, below the refresh rate, the refills after it until that
  // test is granted). The stop key is a
  // space, typed once a display has run for every since the first refill
  // that found it running. The next display is the one after the last one
  // typed here (8 is followed by 1). A display a person stops brings the
  // menu back with nothing typed; the cycle goes on once a display runs again.
  int type(std::int16_t mode, std::int64_t now, std::int64_t used, std::uint16_t keys[2]);

  // The display typed last (0 before any).
  int last() const { return last_; }

 private:
  std::int64_t every_;
  int pending_;        // the display to type once the menu is up; 0 for none
  int last_ = 0;
  std::int64_t entered_ = 0;  // the key tests made when the menu was last entered
  std::int64_t since_ = -1;  // when the running display was first found running; -1 outside one
  std::int16_t mode_ = -1;   // the mode at the last refill
};

}  // namespace pace
