// The program's side of the window host: at every refill the frame handed
// over to the window thread (a copy, unless the same as the last), the keys
// typed since taken into the keyboard buffer, and the key tests granted by
// the pace (pace::Pacer): paced, a sleep until the next frame that a key or
// the end cuts short; at max, a frame let go each period between batches.
// The line entry's wait, and the pause, are here too.
#include <chrono>
#include <mutex>

#include "hosts/window/state.h"

namespace window {

// Measures the rate the program reaches, over about half a second, for
// Ctrl+F11 at max speed.
void Host::State::measure(Clock::time_point now) {
  pacer.measure(nanos(now), used());
  exchange.reached = pacer.reached();
}

// The keys typed since, into the keyboard buffer (a full buffer drops the
// rest, as the keyboard does). Called with exchange.lock held.
void Host::State::takekeys() {
  if (!exchange.inbox.empty()) keyed = true;
  for (auto k : exchange.inbox) {
    if (settings.transcript) exchange.script.key(used(), k);
    host::press(k);
  }
  exchange.inbox.clear();
  exchange.keyswaiting.store(false, std::memory_order_relaxed);
}

// Hands the screen to the window thread and takes the keys that came in;
// ends the program if the window thread or a signal says so.
void Host::State::handframe() {
  const auto t0 = Clock::now();
  if (const int sig = signalled.load()) host::quit(128 + sig);
  int status = -1;
  bool fresh = false;
  {
    std::lock_guard lk(exchange.lock);
    // A frame the same as the last one (a line being read, a slow speed
    // between passes) is not handed over: the window has nothing to draw.
    const vga::Frame& screen = host::screen();
    fresh = !exchange.frame.same(screen);
    if (fresh) {
      exchange.frame.copy(screen);
      ++exchange.serial;
      exchange.framemark = exchange.script.mark();
      exchange.frameused = used();
    }
    takekeys();
    status = exchange.ending;
  }
  if (status >= 0) host::quit(status);
  if (fresh) wake();
  const auto t1 = Clock::now();
  measure(t1);
  stats.handing += std::chrono::duration<double>(t1 - t0).count();
  stats.handovers.add(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
  if (fresh) {
    if (stats.lastframe != Clock::time_point{})
      stats.intervals.add(std::chrono::duration_cast<std::chrono::nanoseconds>(t0 - stats.lastframe).count());
    stats.lastframe = t0;
    ++stats.frames;
  }
}

// Takes the keys that came in, if any, without handing a frame over.
void Host::State::peekkeys() {
  if (!exchange.keyswaiting.load(std::memory_order_relaxed)) return;
  std::lock_guard lk(exchange.lock);
  takekeys();
}

void Host::State::refill() {
  if (exchange.paused()) {
    // Paused: the frame as it is, and no key tests until the pause ends
    // (or the program is ended); the pace then starts again from that
    // moment, with nothing owed for the time paused.
    const auto t0 = Clock::now();
    handframe();
    {
      std::unique_lock lk(exchange.lock);
      exchange.changed.wait_for(lk, std::chrono::milliseconds(100),
                                [this] { return !exchange.paused() || exchange.ending >= 0 || signalled; });
    }
    const auto t1 = Clock::now();
    stats.waiting += std::chrono::duration<double>(t1 - t0).count();
    if (!exchange.paused()) pacer.restart(nanos(t1), exchange.speed());
    return;
  }
  const auto now = Clock::now();
  // A display asked for on the command line, and with --cycle the next one
  // every so often, is chosen as a person would choose it: the keys typed
  // once the menu is up (pace::Typist says when), into the keyboard buffer
  // with any a person typed. The refill that types them hands no frame
  // over: the program takes them at once and leaves what it shows (the
  // menu) straight away, so a hack's window goes from black to its display
  // with no menu between, however slow the machine, and so does the cycle
  // from one display to the next.
  std::uint16_t typed[2];
  if (const int n = typist.type(host::screen().mode, nanos(now), used(), typed)) {
    std::lock_guard lk(exchange.lock);
    exchange.inbox.insert(exchange.inbox.end(), typed, typed + n);
    takekeys();
    return;
  }
  // A speed changed starts the pace afresh (Pacer::step).
  const std::int64_t rate = exchange.speed();
  if (rate == 0) {  // as fast as possible: hand a frame over when one is due, between batches
    const pace::Step step = pacer.step(nanos(now), rate, false, false);
    if (step.kind == pace::Step::frame)
      handframe();
    else
      peekkeys();  // a key is seen at once, not at the next frame
    grant(step.n);
    return;
  }
  handframe();
  // A key waiting is seen now; the key test after keys comes at once
  // (Pacer::step says which).
  const pace::Step step = pacer.step(nanos(Clock::now()), rate, host::queued(), keyed);
  if (step.kind == pace::Step::keywaiting) return;
  if (step.kind == pace::Step::grant) {
    keyed = false;
    grant(step.n);
    return;
  }
  // Wait for the next frame, then grant the tests due by the clock; none yet
  // (speeds below the refresh rate) brings the next key test straight back
  // here a frame later. A key, or the end, cuts the wait short: the program
  // sees the key at once, and the frame it was waiting for stays due.
  const std::int64_t next = step.until;
  {
    std::unique_lock lk(exchange.lock);
    exchange.changed.wait_until(lk, Clock::time_point(std::chrono::nanoseconds(next)),
                                [this] { return !exchange.inbox.empty() || exchange.ending >= 0 || signalled; });
    if (!exchange.inbox.empty()) {
      takekeys();
      return;
    }
    if (exchange.ending >= 0) return;  // the next hand-over ends the program
  }
  if (signalled) return;  // the same
  grant(pacer.grant(nanos(Clock::now())));
}

// Grants n key tests, counted where they are taken. A key waiting refuses
// the grant: the key is seen first, the tests stay due.
void Host::State::grant(std::int64_t n) {
  if (n <= 0 || !host::grant(n)) return;
  pacer.granted(n);
  stats.granted += n;
}

void Host::State::wait() {
  const auto t0 = Clock::now();
  stats.granted -= host::drop();  // dropped, not used
  handframe();                    // the screen as it is, echo and all
  std::unique_lock lk(exchange.lock);
  while (!host::queued()) {
    exchange.changed.wait_for(lk, std::chrono::milliseconds(100),
                              [this] { return !exchange.inbox.empty() || exchange.ending >= 0; });
    if (signalled || exchange.ending >= 0) {
      lk.unlock();
      handframe();  // ends the program
      lk.lock();
    }
    takekeys();
  }
  lk.unlock();
  keyed = false;
  // The pace starts again after the wait: no key tests were made in it.
  const auto t1 = Clock::now();
  stats.waiting += std::chrono::duration<double>(t1 - t0).count();
  pacer.restart(nanos(t1), exchange.speed());
}

}  // namespace window
