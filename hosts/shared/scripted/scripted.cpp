#include "hosts/shared/scripted/scripted.h"

#include <ctime>

#include "machine/host.h"

namespace scripted {

namespace {

Script current;
std::size_t next = 0;  // the next step to carry out
std::int64_t part = 0;  // of a record step: the parts carried out, two a frame
SnapHandler snapper = nullptr;
RecordHandler recorder = nullptr;
std::vector<std::int16_t> seen;

// Carries out the next step; ends the run when none is left.
void step() {
  if (next == current.steps.size()) host::quit(0);
  if (current.steps[next].kind == Step::record) {
    // Parts of its own, an idle then a frame, until the last frame.
    const Step& r = current.steps[next];
    const std::int64_t p = part++;
    if (r.n <= 0) {
      ++next, part = 0;
    } else if (p % 2 == 0) {
      host::grant(r.passes);
    } else {
      if (p / 2 + 1 == r.n) ++next, part = 0;
      if (recorder) recorder(r, p / 2 + 1);
    }
    return;
  }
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
    case Step::record:
      break;  // carried out above
  }
}

}  // namespace

void load(Script s, SnapHandler snap, RecordHandler record) {
  current = std::move(s);
  next = 0;
  part = 0;
  snapper = snap;
  recorder = record;
  seen.clear();
}

Script& script() { return current; }

void forget() {
  // a record step part-way stays, with its parts carried out
  current.steps.erase(current.steps.begin(), current.steps.begin() + static_cast<std::ptrdiff_t>(next));
  next = 0;
}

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
