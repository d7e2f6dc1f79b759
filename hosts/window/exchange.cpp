// What the window thread asks of the program's side, through the exchange.
#include "hosts/window/exchange.h"

namespace window {

void Exchange::typed(int key) {
  if (key < 0) return;
  std::lock_guard lk(lock);
  inbox.push_back(static_cast<std::uint16_t>(key));
  // Set after the push and under the lock; relaxed is enough, as the keys themselves are guarded
  // by the lock.
  keyswaiting.store(true, std::memory_order_relaxed);
  changed.notify_all();
}

void Exchange::end(int status) {
  std::lock_guard lk(lock);
  if (ending < 0) ending = status;
  changed.notify_all();
}

void Exchange::pause(bool on) {
  std::lock_guard lk(lock);
  paused_ = on;
  changed.notify_all();
}

// At max, speed_ is 0 and no rate to step down from, so the rate reached goes along.
void Exchange::slower() { speed_ = pace::stepdown(speed_.load(), reached.load()); }
void Exchange::faster() { speed_ = pace::stepup(speed_.load()); }

std::string Exchange::shownscript() {
  std::lock_guard lk(lock);
  // One lock covers both, so mark and count belong to the same frame.
  return script.upto(takenmark, takenused);
}

void Exchange::displayfailed(bool connection) {
  std::lock_guard lk(lock);
  if (connection) connectionlost = true;
  if (ending < 0) ending = 1;
  changed.notify_all();
}

}  // namespace window
