/*
 * Builds script steps, loads them into the scripted host and runs a function against it. The
 * host's quit throws a Quit, which unwinds through the running code until run catches it and
 * returns its status. reset loads a whole new script, while add appends to the current one.
 */
#include "tests/support.h"

#include <utility>

#include "program/displays/displays.h"
#include "machine/host.h"

namespace harness {

namespace {
struct Quit {
  int status;
};
}  // namespace

Step idle(std::int64_t n) {
  Step s;
  s.kind = Step::idle;
  s.n = n;
  return s;
}
Step keys(std::string_view text) {
  Step s;
  s.kind = Step::keys;
  // Without the cast, a signed char such as 0xE9 would widen to 0xFFE9 instead of 0x00E9.
  for (char ch : text) s.press.push_back(static_cast<unsigned char>(ch));
  return s;
}
Step keyv(std::vector<std::uint16_t> k) {
  Step s;
  s.kind = Step::keys;
  s.press = std::move(k);
  return s;
}
Step at(std::function<void()> fn) {
  Step s;
  s.kind = Step::hook;
  s.run = std::move(fn);
  return s;
}

void reset(std::vector<Step> steps, std::int32_t now) {
  host::poweron();
  scripted::load(scripted::Script{now, std::move(steps)});
}

void add(Step s) { scripted::script().steps.push_back(std::move(s)); }

int run(const std::function<void()>& f) {
  try {
    f();
  } catch (const Quit& q) {
    return q.status;
  }
  // A quit with status -1 would look the same as this.
  return -1;
}

const std::vector<std::int16_t>& modes() { return scripted::modes(); }

const Named displays[8] = {{"shades", shades},     {"windows", windows}, {"weave", weave},
                           {"scribble", scribble}, {"rwalk1", rwalk1},   {"rwalk2", rwalk2},
                           {"texture", texture},   {"twinkle", twinkle}};

// Bytes 1, 2, 3 give 0x030201; i is not range-checked.
std::int32_t entry(const std::uint8_t (*pal)[3], int i) { return pal[i][0] | pal[i][1] << 8 | pal[i][2] << 16; }

}  // namespace harness

namespace host {
// Call only inside run, with no noexcept function between them, or the throw terminates the
// process.
void quit(int status) { throw harness::Quit{status}; }
}  // namespace host
