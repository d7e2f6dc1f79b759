/*
 * Cycles with the screen's mode: a number typed in the menu starts a display, and a space typed
 * after its time leaves the next number pending for the menu.
 */
#include "hosts/shared/pace/typist.h"

#include "machine/frame.h"

namespace pace {

Typist::Typist(int first, std::int64_t every) : every_(every > 0 ? every : 0), pending_(first >= 1 && first <= 8 ? first : 0) {}

int Typist::type(std::int16_t mode, std::int64_t now, std::int64_t used, std::uint16_t keys[2]) {
  if (mode != mode_) {
    mode_ = mode;
    entered_ = used;
    since_ = -1;
  }
  int n = 0;
  if (mode == vga::menumode) {
    if (pending_ > 0 && used > entered_) {
      keys[n++] = static_cast<std::uint16_t>('0' + pending_);
      keys[n++] = '\r';
      last_ = pending_;
      pending_ = 0;
    }
  } else if (mode == vga::displaymode && every_ > 0) {
    if (since_ < 0) {
      since_ = now;
    } else if (now - since_ >= every_) {
      keys[n++] = ' ';
      // 8 wraps to 1, and 0, when nothing was typed yet, also gives 1.
      pending_ = last_ % 8 + 1;
      since_ = -1;
    }
  }
  return n;
}

}  // namespace pace
