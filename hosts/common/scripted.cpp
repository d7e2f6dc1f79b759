#include "hosts/common/scripted.h"

#include <ctime>

#include "machine/host.h"

namespace scripted {

namespace {

Script current;
std::size_t next = 0;  // the next step to carry out
SnapHandler snapper = nullptr;
std::vector<std::int16_t> seen;

// Carries out the next step; ends the run when none is left.
void step() {
  if (next == current.steps.size()) host::quit(0);
  const std::size_t i = next++;
  // Looked up by index each time: a hook may add steps, moving the list.
  switch (current.steps[i].kind) {
    case Step::idle:
      host::grant(current.steps[i].n);
      break;
    case Step::keys:
      for (std::uint16_t k : current.steps[i].press) host::press(k);
      break;
    case Step::snap:
      if (snapper) snapper(current.steps[i]);
      break;
    case Step::hook: {
      const std::function<void()> f = current.steps[i].run;
      if (f) f();
      break;
    }
  }
}

}  // namespace

void load(Script s, SnapHandler snap) {
  current = std::move(s);
  next = 0;
  snapper = snap;
  seen.clear();
}

Script& script() { return current; }

const std::vector<std::int16_t>& modes() { return seen; }

}  // namespace scripted

namespace host {

void modeset(std::int16_t mode) { scripted::seen.push_back(mode); }

void refill() { scripted::step(); }

void wait() {
  while (!queued()) {
    drop();
    scripted::step();
  }
  drop();
}

std::int32_t clock() {
  if (scripted::current.time) return *scripted::current.time;
  return static_cast<std::int32_t>(std::time(nullptr));
}

}  // namespace host
