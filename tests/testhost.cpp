/*
 * Plays a list of steps to the code under test through the host functions it calls. refill and
 * wait each take steps from the shared list, and running past its end throws Quit with status 0,
 * which run catches. All state is global, so reset must come before each run.
 */
#include "tests/testhost.h"

#include "platform/host.h"
#include "platform/rt.h"

namespace th {

std::vector<Step> steps;
std::int32_t now = 0;
std::vector<std::int16_t> modes;
static std::size_t next = 0;

Step idle(std::int64_t n) { return Step{n, {}, {}}; }
Step keys(std::string_view text) {
  Step s;
  for (char ch : text) s.keys.push_back(static_cast<unsigned char>(ch));
  return s;
}
Step keyv(std::vector<std::uint16_t> k) { return Step{-1, std::move(k), {}}; }
Step at(std::function<void()> fn) { return Step{-1, {}, std::move(fn)}; }

void reset(std::vector<Step> s) {
  vga::a = vga::Adapter{};
  vga::idle = 0;
  rt::con = rt::Console{};
  rt::seed = 0;
  steps = std::move(s);
  next = 0;
  now = 0;
  modes.clear();
}

int run(const std::function<void()>& f) {
  try {
    f();
  } catch (const Quit& q) {
    return q.status;
  }
  return -1;
}

static void step() {
  if (next == steps.size()) throw Quit{0};
  Step& s = steps[next++];
  if (s.idle >= 0)
    vga::idle = s.idle;
  else if (s.fn)
    s.fn();
  else
    for (auto k : s.keys) vga::a.keys.push(k);
}

}  // namespace th

namespace host {
void modeset(std::int16_t m) { th::modes.push_back(m); }
void refill() { th::step(); }
void wait() {
  // Idle steps met here are cancelled at once, and hooks still run, until a step has queued a key.
  while (!vga::a.keys.n) {
    vga::idle = 0;
    th::step();
  }
  vga::idle = 0;
}
std::int32_t clock() { return th::now; }
void quit(int status) { throw th::Quit{status}; }
}  // namespace host
