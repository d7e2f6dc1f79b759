#include "hosts/shared/scripted/scripted.h"

#include <ctime>

#include "machine/host.h"

namespace scripted {

namespace {

// A run of a script, from load to its end: one value, made anew by load.
struct Run {
  Script current;
  std::size_t next = 0;  // the next step to carry out
  std::int64_t part = 0;  // of a record step: the parts carried out, two a frame
  SnapHandler snapper = nullptr;
  RecordHandler recorder = nullptr;
  std::vector<std::int16_t> seen;  // the modes set, in order
};
Run run;

// Carries out the next step; ends the run when none is left.
void step() {
  if (run.next == run.current.steps.size()) host::quit(0);
  if (run.current.steps[run.next].kind == Step::record) {
    // Parts of its own, an idle then a frame, until the last frame.
    const Step& r = run.current.steps[run.next];
    const std::int64_t p = run.part++;
    if (r.n <= 0) {
      ++run.next, run.part = 0;
    } else if (p % 2 == 0) {
      host::grant(r.passes);
    } else {
      if (p / 2 + 1 == r.n) ++run.next, run.part = 0;
      if (run.recorder) run.recorder(r, p / 2 + 1);
    }
    return;
  }
  const std::size_t i = run.next++;
  // Looked up by index each time: a hook may add steps, moving the list.
  switch (run.current.steps[i].kind) {
    case Step::idle:
      host::grant(run.current.steps[i].n);
      break;
    case Step::keys:
      for (std::uint16_t k : run.current.steps[i].press) host::press(k);
      break;
    case Step::snap:
      if (run.snapper) run.snapper(run.current.steps[i]);
      break;
    case Step::hook: {
      const std::function<void()> f = run.current.steps[i].run;
      if (f) f();
      break;
    }
    case Step::record:
      break;  // carried out above
  }
}

}  // namespace

void load(Script s, SnapHandler snap, RecordHandler record) {
  run = Run{std::move(s), 0, 0, snap, record, {}};
}

Script& script() { return run.current; }

void forget() {
  // a record step part-way stays, with its parts carried out
  run.current.steps.erase(run.current.steps.begin(), run.current.steps.begin() + static_cast<std::ptrdiff_t>(run.next));
  run.next = 0;
}

const std::vector<std::int16_t>& modes() { return run.seen; }

}  // namespace scripted

namespace host {

void modeset(std::int16_t mode) { scripted::run.seen.push_back(mode); }

void refill() { scripted::step(); }

void wait() {
  while (!queued()) {
    drop();
    scripted::step();
  }
  drop();
}

std::int32_t clock() {
  if (scripted::run.current.time) return *scripted::run.current.time;
  return static_cast<std::int32_t>(std::time(nullptr));
}

}  // namespace host
