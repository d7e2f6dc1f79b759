#include "hosts/replay/present.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "program/driver/lumivex.h"
#include "hosts/shared/flash/guard.h"
#include "hosts/shared/screen/dac.h"
#include "hosts/shared/scripted/scripted.h"
#include "machine/host.h"

namespace present {

namespace {

// Passes due after frame n of a run at speed passes a second, hz frames a second.
std::int64_t due(long n, std::int64_t speed, int hz) {
  return static_cast<std::int64_t>(static_cast<unsigned long long>(n) / static_cast<unsigned>(hz) *
                                       static_cast<unsigned long long>(speed) +
                                   static_cast<unsigned long long>(n) % static_cast<unsigned>(hz) *
                                       static_cast<unsigned long long>(speed) / static_cast<unsigned>(hz));
}

}  // namespace

Outcome measure(const Run& r, const Each& each) {
  Outcome o;
  const long frames = static_cast<long>(r.seconds * r.hz);
  // Both on the screen grid, where the menu's and a display's pixels land
  // as a window shows them.
  constexpr std::size_t count = static_cast<std::size_t>(flash::gridw) * flash::gridh;
  flash::Meter model(flash::gridw, flash::gridh, r.hz), guarded(flash::gridw, flash::gridh, r.hz);
  flash::Presenter presenter;
  std::vector<std::uint32_t> rgb(count);
  std::vector<std::uint32_t> differing(count, 0);  // per pixel, frames in a row shown other than the model
  std::uint32_t longest = 0;
  double samepx = 0, diffsum = 0, diffpx = 0, allpx = 0;
  long n = 0;
  auto frame = [&] {
    const vga::Frame& f = host::screen();
    flash::togrid(f, rgb.data());
    const std::uint32_t* shown = presenter.present(f, static_cast<double>(n) / r.hz);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t s = shown[i] & 0xFFFFFF, m = rgb[i] & 0xFFFFFF;
      if (s == m) {
        ++samepx;
        differing[i] = 0;
      } else {
        longest = std::max(longest, ++differing[i]);
        for (int sh : {0, 8, 16}) diffsum += std::abs(static_cast<int>((s >> sh) & 0xFF) - static_cast<int>((m >> sh) & 0xFF));
        diffpx += 3;
      }
    }
    allpx += static_cast<double>(count);
    model.add(rgb.data());
    guarded.add(shown);
    if (each) each(n, f, shown);
    ++n;
  };
  scripted::Script sc;
  sc.time = r.time;
  auto idle = [](std::int64_t k) {
    scripted::Step s;
    s.kind = scripted::Step::idle;
    s.n = k;
    return s;
  };
  sc.steps.push_back(idle(1));  // the menu's discard loop ends with one key test
  if (r.picture > 0) {
    scripted::Step k;
    k.kind = scripted::Step::keys;
    k.press = {static_cast<std::uint16_t>('0' + r.picture), 13};
    sc.steps.push_back(k);
  }
  // Each frame's steps are added when the one before is taken, and those
  // carried out dropped: a run of an hour at 1000 Hz holds three steps, not
  // seven million.
  scripted::Step take;
  take.kind = scripted::Step::hook;
  take.run = [&] {
    frame();
    scripted::forget();
    if (n < frames) {
      scripted::script().steps.push_back(idle(due(n, r.speed, r.hz) - due(n - 1, r.speed, r.hz)));
      scripted::script().steps.push_back(take);
    }
  };
  if (frames > 0) sc.steps.push_back(take);
  host::poweron();
  scripted::load(std::move(sc));
  try {
    lumivex_run();
  } catch (...) {
    // the run ends with the steps, through host::quit
  }
  o.model = model.result();
  o.guarded = guarded.result();
  o.frames = n;
  o.hold = static_cast<double>(longest) / r.hz;
  o.same = allpx > 0 ? samepx / allpx : 1;
  o.diff = diffpx > 0 ? diffsum / diffpx : 0;
  return o;
}

}  // namespace present
