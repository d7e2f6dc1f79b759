// What the window host keeps for one window, from open to close, for the
// files of the host proper alone: host.cpp (the host object, its end and the
// host:: functions), windowthread.cpp (the window thread's loop),
// handover.cpp (the program's side: frames handed over, keys taken, the
// pace) and exchange.cpp (what the window thread asks of the program's side).
#pragma once
#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "hosts/shared/pace/histogram.h"
#include "hosts/shared/pace/pacing.h"
#include "hosts/shared/pace/typist.h"
#include "hosts/window/exchange.h"
#include "hosts/window/input.h"
#include "hosts/window/record.h"
#include "hosts/window/video.h"
#include "hosts/window/window.h"
#include "machine/host.h"

namespace window {

using Clock = std::chrono::steady_clock;

inline std::int64_t nanos(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// A signal's number, set by its handler (onsignal) and read by the
// program's thread at every hand-over and wait. A handler is given no
// context, so this one stays outside the state; it may run on any thread
// (the window thread, SDL's, the recorder's), so the flag is a lock-free
// atomic, which a handler may store to and another thread read, not a
// volatile sig_atomic_t, which only the thread the handler interrupted may.
extern std::atomic<int> signalled;
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler stores to it");

// What LUMIVEX_STATS prints at the end (Host::State::printstats).
struct Stats {
  Clock::time_point start{};  // the window opened
  Clock::time_point end{};    // the program ended (close was called)
  double waiting = 0;         // seconds in line-entry waits, when no key tests are made
  std::int64_t granted = 0;   // all key tests granted
  double handing = 0;         // seconds spent handing frames over
  long frames = 0;
  Clock::time_point lastframe{};           // the last frame handed over
  pace::Histogram intervals{10000, 10000};  // between frames handed over, 10 us steps up to 100 ms
  pace::Histogram handovers{1000, 10000};   // each hand-over, 1 us steps up to 10 ms
};

// Everything the window host keeps for one window, from open to close: made
// anew by Host::open, never reset field by field.
struct Host::State {
  Settings settings;
  Exchange exchange;          // what the two threads share
  record::Recorder recorder;  // the window's recordings; finished before the window thread stops
  Video video{exchange, recorder};  // the window thread's alone
  Input input{video, exchange, recorder};
  // On X11 the window thread waits in poll() on its X connection and on this
  // eventfd, which the program's thread writes to hand a frame over: a
  // wake-up that never goes through the X server (SDL_PushEvent would send
  // the window thread an X event, from the program's thread). Elsewhere it
  // waits in SDL and is woken by an SDL user event. (An event another thread
  // puts in SDL's queue itself is acted on at the next wake-up, a frame or a
  // timeout later.)
  int wakefd = -1;
  int xfd = -1;
  Uint32 wakeevent = 0;

  // The program's thread's alone.
  pace::Pacer pacer{60};
  pace::Typist typist{0, 0};
  Stats stats;
  // Keys were pressed into the keyboard buffer since the program last slept:
  // the key test that follows them is made at once.
  bool keyed = false;

  // The window thread: joined by close, or, stuck in a display that has
  // stopped answering, detached there with this state, which is then never
  // freed. Last, so that it goes first.
  std::thread thread;

  // Host::close has joined the thread, or left it this state for good; a
  // state that went with its thread running would stop it and wait for
  // it, never std::terminate.
  ~State();

  // ---- The window thread (windowthread.cpp) ----
  void wake();
  void waitevents(int timeout);
  void windowloop();

  // ---- The program's side (handover.cpp) ----
  void measure(Clock::time_point now);
  std::int64_t used() const { return stats.granted - host::owed(); }
  void takekeys();
  void handframe();
  void peekkeys();
  void grant(std::int64_t n);
  void refill();
  void wait();

  // ---- The end (host.cpp) ----
  void printstats();
  bool close();
  void remember();
};

}  // namespace window
