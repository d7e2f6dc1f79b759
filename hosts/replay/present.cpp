#include "hosts/replay/present.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "program/driver/lumivex.h"
#include "hosts/shared/flash/flash.h"
#include "hosts/shared/flash/guard.h"
#include "hosts/shared/screen/dac.h"
#include "machine/host.h"

namespace present {

namespace {

// Passes due after frame n of a run at speed passes a second, hz frames a second.
std::int64_t passesafter(long n, std::int64_t speed, int hz) {
  return static_cast<std::int64_t>(static_cast<unsigned long long>(n) / static_cast<unsigned>(hz) *
                                       static_cast<unsigned long long>(speed) +
                                   static_cast<unsigned long long>(n) % static_cast<unsigned>(hz) *
                                       static_cast<unsigned long long>(speed) / static_cast<unsigned>(hz));
}

scripted::Step idle(std::int64_t k) {
  scripted::Step s;
  s.kind = scripted::Step::idle;
  s.n = k;
  return s;
}

scripted::Step keys(const std::vector<std::uint16_t>& press) {
  scripted::Step s;
  s.kind = scripted::Step::keys;
  s.press = press;
  return s;
}

// The steps of a run: the frames and the presses on one time line of
// passes. Each frame's steps are added when the one before is taken, and
// those carried out dropped: a run of an hour at 1000 Hz holds a few steps,
// not seven million.
class Steps {
 public:
  Steps(const Run& r, std::function<void()> frame) : r_(r), frame_(std::move(frame)) {
    if (r.picture > 0) presses_.push_back({0, {static_cast<std::uint16_t>('0' + r.picture), 13}});
    presses_.insert(presses_.end(), r.session.begin(), r.session.end());
    frames_ = static_cast<long>(r.seconds * r.hz);
  }
  scripted::Script script() {
    scripted::Script sc;
    sc.time = r_.time;
    sc.steps.push_back(idle(1));  // the menu's discard loop ends with one key test
    if (frames_ > 0) upto(0, sc.steps);
    return sc;
  }

 private:
  // The presses due by frame n's passes, the idle up to them, then frame n.
  void upto(long n, std::vector<scripted::Step>& steps) {
    const std::int64_t target = passesafter(n, r_.speed, r_.hz);
    for (; next_ < presses_.size() && presses_[next_].pass <= target; ++next_) {
      if (presses_[next_].pass > at_) steps.push_back(idle(presses_[next_].pass - at_));
      at_ = std::max(at_, presses_[next_].pass);
      steps.push_back(keys(presses_[next_].keys));
    }
    if (target > at_) steps.push_back(idle(target - at_));
    at_ = std::max(at_, target);
    scripted::Step take;
    take.kind = scripted::Step::hook;
    take.run = [this, n] {
      frame_();
      scripted::forget();
      if (n + 1 < frames_) upto(n + 1, scripted::script().steps);
    };
    steps.push_back(take);
  }
  const Run& r_;
  std::function<void()> frame_;
  std::vector<Press> presses_;
  long frames_ = 0;
  std::size_t next_ = 0;
  std::int64_t at_ = 0;  // passes granted so far
};

// splitmix64: a small generator whose sequence is the same everywhere.
std::uint64_t draw(std::uint64_t& s) {
  std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

Outcome replay(const Run& r, const Each& each) {
  Outcome o;
  // Both on the screen grid, where the menu's and a display's pixels land
  // as a window shows them.
  constexpr std::size_t count = static_cast<std::size_t>(flash::gridw) * flash::gridh;
  flash::Meter::Options options;
  options.small = r.small;
  flash::Meter model(flash::gridw, flash::gridh, r.hz, options), guarded(flash::gridw, flash::gridh, r.hz, options);
  Look look(count, r.hz);
  flash::Presenter presenter;
  std::vector<std::uint32_t> rgb(count);
  std::vector<std::uint32_t> differing(count, 0);  // per pixel, frames in a row shown other than the model
  std::uint32_t longest = 0;
  std::uint64_t samepx = 0, diffsum = 0, diffpx = 0;  // integers: a long sum of doubles is one long chain
  int lastw = -1, lasth = -1;
  long n = 0;
  auto frame = [&] {
    const vga::Frame& f = host::screen();
    if (n > 0 && (f.w != lastw || f.h != lasth)) ++o.switches;
    lastw = f.w;
    lasth = f.h;
    flash::togrid(f, rgb.data());
    const std::uint32_t* shown = presenter.present(f, static_cast<double>(n) / r.hz);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t s = shown[i] & 0xFFFFFF, m = rgb[i] & 0xFFFFFF;
      if (s == m) {
        ++samepx;
        differing[i] = 0;
      } else {
        longest = std::max(longest, ++differing[i]);
        for (int sh : {0, 8, 16})
          diffsum += static_cast<std::uint64_t>(std::abs(static_cast<int>((s >> sh) & 0xFF) - static_cast<int>((m >> sh) & 0xFF)));
        diffpx += 3;
      }
    }
    look.add(shown, rgb.data());
    model.add(rgb.data());
    guarded.add(shown);
    if (each) each(n, f, shown);
    ++n;
  };
  Steps steps(r, frame);
  host::poweron();
  scripted::load(steps.script());
  try {
    lumivex_run();
  } catch (...) {
    // the run ends with the steps, through host::quit
  }
  o.model = model.result();
  o.guarded = guarded.result();
  o.look = look.looks();
  o.frames = n;
  o.hold = static_cast<double>(longest) / r.hz;
  const double allpx = static_cast<double>(n) * static_cast<double>(count);
  o.same = allpx > 0 ? static_cast<double>(samepx) / allpx : 1;
  o.diff = diffpx > 0 ? static_cast<double>(diffsum) / static_cast<double>(diffpx) : 0;
  return o;
}

std::vector<Press> switches(std::uint64_t seed, std::int64_t speed, double seconds) {
  std::vector<Press> out;
  std::uint64_t s = seed;
  double t = 0;
  bool menu = true;
  for (;;) {
    t += static_cast<double>(500 + draw(s) % 1501) / 1000;  // 0.5 to 2 s, to the millisecond
    if (t >= seconds) return out;
    const auto pass = static_cast<std::int64_t>(t * static_cast<double>(speed));
    if (menu)
      out.push_back({pass, {static_cast<std::uint16_t>('1' + draw(s) % 8), 13}});
    else
      out.push_back({pass, {' '}});  // any key ends a display
    menu = !menu;
  }
}

bool session(const scripted::Script& sc, std::vector<Press>& out, long& badline) {
  std::int64_t at = 0;
  for (const scripted::Step& s : sc.steps) {
    if (s.kind == scripted::Step::idle) {
      at += s.n;
    } else if (s.kind == scripted::Step::keys) {
      out.push_back({at, s.press});
    } else {
      badline = s.line;
      return false;
    }
  }
  return true;
}

}  // namespace present
