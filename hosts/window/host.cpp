// The window host of lumivex: shows the screen in an SDL2 window and feeds the
// program the keyboard, at the speed of the machine the program was made for.
//
// The program's loops have no pacing, and every pass of a display or of the
// menu's drift makes exactly one key test. So the host counts speed in key
// tests a second: each frame grants the tests that have come due by the clock
// (host::grant); when they are spent the next key test lands in refill(),
// which hands the frame over, takes the keys that came in, waits for the next
// frame and grants the next share. Between two frames nothing here runs.
//
// Two threads. The program's runs the driver and never touches SDL; the
// window thread owns everything SDL (video.cpp, input.cpp) and draws the
// latest frame the program handed over. Handing over is a copy of the index
// buffer and the palette, a few microseconds, so however slow the renderer,
// presenting costs the program almost nothing, also at max speed.
#include <SDL2/SDL.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "hosts/shared/files/newfile.h"
#include "hosts/shared/formats/transcript.h"
#include "hosts/window/hack.h"
#include "hosts/window/input.h"
#include "hosts/shared/pace/pacing.h"
#include "hosts/shared/pace/typist.h"
#include "hosts/window/record.h"
#include "hosts/window/video.h"
#include "hosts/window/window.h"
#include "hosts/window/xdisplay.h"
#include "machine/host.h"

namespace window {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int64_t maxcheck = 4096;  // key tests between clock checks at max speed

volatile std::sig_atomic_t signalled = 0;

Settings settings;
std::atomic<std::int64_t> current{1000};  // the speed now; the window thread changes it
std::atomic<std::int64_t> reached{0};     // key tests a second the program made lately
std::atomic<bool> held{false};           // paused (Pause): no key tests granted

// What the two threads share; everything under m.
struct Exchange {
  std::mutex m;
  std::condition_variable cv;          // the program waits here for keys or an end
  vga::Frame frame;                    // the latest frame handed over
  std::uint64_t serial = 0;            // bumped with every frame handed over
  std::uint64_t taken = 0;             // serial of the frame last taken for drawing
  std::uint64_t drawn = 0;             // serial of the frame last drawn
  std::vector<std::uint16_t> inbox;    // keys typed, not yet in the keyboard buffer
  std::atomic<bool> keys{false};       // inbox holds keys: read at max speed without the lock
  int ending = -1;                     // an exit status the window thread asks for
  bool ready = false, failed = false;  // the window is open / could not be opened
  bool stop = false;                   // the program asks the window thread to end
  bool finished = false;               // the window thread has ended
  bool gone = false;                   // the display's connection is lost: the window thread never ends
  std::string reason;                  // why the window could not be opened
  int hz = 60;
  bool vsync = false;
  // With LUMIVEX_TRANSCRIPT: the run as a replay script, the moment of the
  // frame handed over and of the one taken for drawing (a screenshot's).
  transcript::Transcript script;
  transcript::Transcript::Mark framemark, takenmark;
  std::int64_t frameused = 0, takenused = 0;
} exchange;

// Never destroyed: should exit() ever be called while the window thread
// runs, destroying a joinable std::thread would end the process with
// std::terminate (and a core) instead.
std::thread& windowthread = *new std::thread;
// On X11 the window thread waits in poll() on its X connection and on this
// eventfd, which the program's thread writes to hand a frame over: a wake-up
// that never goes through the X server (SDL_PushEvent would send the window
// thread an X event, from the program's thread). Elsewhere it waits in SDL
// and is woken by an SDL user event. (An event another thread puts in SDL's
// queue itself is acted on at the next wake-up, a frame or a timeout later.)
int wakefd = -1;
int xfd = -1;
Uint32 wakeevent = 0;
Video video;  // the window thread's alone

// ---- The window thread ------------------------------------------------------

void wake() {
  if (wakefd >= 0) {
    const std::uint64_t one = 1;
    ssize_t ignored = ::write(wakefd, &one, sizeof one);
    (void)ignored;
    return;
  }
  SDL_Event e{};
  e.type = wakeevent;
  SDL_PushEvent(&e);
}

// Waits up to timeout ms for an event or a wake-up; acts on the events.
void waitevents(int timeout) {
  SDL_Event e;
  bool any = false;
  while (SDL_PollEvent(&e)) {  // those already read, while drawing too
    handle(e, video);
    any = true;
  }
  if (any) return;
  if (xfd >= 0 && wakefd >= 0) {
    pollfd fds[2] = {{xfd, POLLIN, 0}, {wakefd, POLLIN, 0}};
    if (::poll(fds, 2, timeout) > 0 && (fds[1].revents & POLLIN)) {
      std::uint64_t n;
      ssize_t ignored = ::read(wakefd, &n, sizeof n);
      (void)ignored;
    }
  } else if (SDL_WaitEventTimeout(&e, timeout)) {
    handle(e, video);
  }
  while (SDL_PollEvent(&e)) handle(e, video);
}

void windowloop() {
  // A batch thread never takes the CPU from the thread that wakes it: the
  // program's thread hands a frame over and runs on (at max speed it does
  // not sleep), and the draw goes to a free CPU, or waits its turn on a
  // busy machine, instead of running first on the program's.
  sched_param sp{};
  pthread_setschedparam(pthread_self(), SCHED_BATCH, &sp);
  std::string reason;
  int hz = 60;
  bool vsync = false;
  watchdisplay();  // before SDL opens the display, so that its calls come to them too
  const bool ok = video.open(settings, current.load(), reason, hz, vsync);
  if (ok) {
    wakeevent = SDL_RegisterEvents(1);
    xfd = video.xfd();
    if (xfd >= 0) wakefd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  }
  {
    std::lock_guard lk(exchange.m);
    exchange.ready = ok;
    exchange.failed = !ok;
    exchange.reason = reason;
    exchange.hz = hz;
    exchange.vsync = vsync;
    exchange.cv.notify_all();
  }
  if (!ok) {
    video.close();
    return;
  }
  int timeout = 250;
  for (;;) {
    waitevents(timeout);
    bool fresh = false;
    {
      std::lock_guard lk(exchange.m);
      if (exchange.stop) break;
      if (exchange.serial != exchange.taken) {
        video.take(exchange.frame);
        exchange.taken = exchange.serial;
        exchange.takenmark = exchange.framemark;
        exchange.takenused = exchange.frameused;
        fresh = true;
      }
    }
    if (fresh || video.redraw) {
      video.redraw = false;
      video.draw();
      std::lock_guard lk(exchange.m);
      exchange.drawn = exchange.taken;
    }
    // While the flash guard holds pixels back it shows them a frame at a
    // time, unchanged frames too; else the window sleeps until an event.
    if (gone()) {  // a hack's window the server says is no more: nothing to draw into
      video.hidden = true;
      end(0);
    }
    timeout = video.tick(current.load(), video.unsettled() ? 1000 / exchange.hz : 250);
    if (video.unsettled()) video.redraw = true;
  }
  video.close();
  std::lock_guard lk(exchange.m);
  exchange.finished = true;
  exchange.cv.notify_all();
}


// ---- The program's side -----------------------------------------------------

std::int64_t nanos(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

Pacer pacer{60};
Typist typist{0, 0};

struct Stats {
  Clock::time_point start{};  // the window opened
  Clock::time_point end{};    // the program ended (close was called)
  double waiting = 0;         // seconds in line-entry waits, when no key tests are made
  std::int64_t granted = 0;   // all key tests granted
  double handing = 0;         // seconds spent handing frames over
  long frames = 0;
  Clock::time_point markat{};  // when reached was last measured, and the tests used by then
  std::int64_t markused = 0;
  Clock::time_point lastframe{};   // the last frame handed over
  Spread intervals{10000, 10000};  // between frames handed over, 10 us steps up to 100 ms
  Spread handovers{1000, 10000};   // each hand-over, 1 us steps up to 10 ms
} stats;

// Keys were pressed into the keyboard buffer since the program last slept:
// the key test that follows them is made at once.
bool keyed = false;

// The rate the program reaches, measured over about half a second, for
// Ctrl+F11 at max speed.
void notereached(Clock::time_point now) {
  const double secs = std::chrono::duration<double>(now - stats.markat).count();
  if (secs < 0.5) return;
  const std::int64_t used = stats.granted - host::owed();
  if (stats.markat != Clock::time_point{}) reached = static_cast<std::int64_t>(double(used - stats.markused) / secs);
  stats.markat = now;
  stats.markused = used;
}

// The keys typed since, into the keyboard buffer (a full buffer drops the
// rest, as the keyboard does). Called with exchange.m held.
// Key tests made that found no key, so far.
std::int64_t used() { return stats.granted - host::owed(); }

void takekeys() {
  if (!exchange.inbox.empty()) keyed = true;
  for (auto k : exchange.inbox) {
    if (settings.transcript) exchange.script.key(used(), k);
    host::press(k);
  }
  exchange.inbox.clear();
  exchange.keys.store(false, std::memory_order_relaxed);
}

// Hands the screen to the window thread and takes the keys that came in;
// ends the program if the window thread or a signal says so.
void handframe() {
  const auto t0 = Clock::now();
  if (signalled) host::quit(128 + signalled);
  int status = -1;
  bool fresh = false;
  {
    std::lock_guard lk(exchange.m);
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
  notereached(t1);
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
void peekkeys() {
  if (!exchange.keys.load(std::memory_order_relaxed)) return;
  std::lock_guard lk(exchange.m);
  takekeys();
}

void printstats() {
  if (!settings.stats || stats.start == Clock::time_point{}) return;
  // The program's time: from the window opening to the program ending,
  // without the waits for a line (no key tests are made in them) and
  // without the teardown.
  const Clock::time_point end = stats.end != Clock::time_point{} ? stats.end : Clock::now();
  const double secs = std::max(1e-9, std::chrono::duration<double>(end - stats.start).count() - stats.waiting);
  const std::int64_t tests = stats.granted - host::owed();
  auto ms = [](const Spread& sp, double q) { return double(sp.quantile(q)) * 1e-6; };
  std::fprintf(stderr,
               "lumivex: %.2f s, %lld key tests granted and used (%.0f/s), %ld frames handed over (%.1f/s), "
               "%.2f%% of the program's time handing them over; the window thread presented %ld, "
               "%.1f%% of its time; vsync %s, %d Hz; %.2f s more waiting for a line\n"
               "lumivex: frames handed over every %.2f ms (median), %.2f ms (99th percentile); a hand-over "
               "%.3f ms (median), %.3f ms (99th percentile); a draw %.2f ms (median), %.2f ms (99th percentile)\n",
               secs, static_cast<long long>(tests), double(tests) / secs, stats.frames, double(stats.frames) / secs,
               100.0 * stats.handing / secs, video.draws.load(), 100.0 * video.drawing.load() / secs,
               exchange.vsync ? "on" : "off", exchange.hz, stats.waiting, ms(stats.intervals, 0.5),
               ms(stats.intervals, 0.99), ms(stats.handovers, 0.5), ms(stats.handovers, 0.99),
               ms(video.drawtimes, 0.5), ms(video.drawtimes, 0.99));
}

}  // namespace

bool open(const Settings& s, std::string& reason) {
  settings = s;
  current = s.speed;
  windowthread = std::thread(windowloop);
  pthread_setname_np(windowthread.native_handle(), "lumivex-window");
  std::unique_lock lk(exchange.m);
  exchange.cv.wait(lk, [] { return exchange.ready || exchange.failed || exchange.gone; });
  if (exchange.gone) {
    // The display went away while the window was being made (and said so):
    // nothing has started, and the window thread never comes back.
    lk.unlock();
    std::fflush(nullptr);
    ::_exit(1);
  }
  if (exchange.failed) {
    reason = exchange.reason;
    lk.unlock();
    windowthread.join();
    return false;
  }
  pacer = Pacer(exchange.hz);
  typist = Typist(s.display, s.cycle * 1000000);
  lk.unlock();
  stats.start = Clock::now();
  pacer.restart(nanos(stats.start), current.load());
  return true;
}

bool close() {
  if (!windowthread.joinable()) return true;
  record::finish();  // first, so that it is whole even if the window thread is stuck
  stats.end = Clock::now();
  bool finished;
  {
    std::unique_lock lk(exchange.m);
    exchange.stop = true;
    lk.unlock();
    wake();
    lk.lock();
    finished = exchange.cv.wait_for(lk, std::chrono::milliseconds(500), [] { return exchange.finished || exchange.gone; }) &&
               !exchange.gone;
  }
  if (!finished) {
    windowthread.detach();
    return false;
  }
  windowthread.join();
  if (wakefd >= 0) ::close(wakefd);
  wakefd = -1;
  printstats();
  return true;
}

std::string shownscript() {
  std::lock_guard lk(exchange.m);
  return exchange.script.upto(exchange.takenmark, exchange.takenused);
}

void onsignal(int sig) { signalled = sig; }

void displayfailed(bool connection) {
  std::lock_guard lk(exchange.m);
  if (connection) exchange.gone = true;
  if (exchange.ending < 0) exchange.ending = 1;
  exchange.cv.notify_all();
}

void typed(int key) {
  if (key < 0) return;
  std::lock_guard lk(exchange.m);
  exchange.inbox.push_back(static_cast<std::uint16_t>(key));
  exchange.keys.store(true, std::memory_order_relaxed);
  exchange.cv.notify_all();
}

void end(int status) {
  std::lock_guard lk(exchange.m);
  if (exchange.ending < 0) exchange.ending = status;
  exchange.cv.notify_all();
}

void pause(bool on) {
  std::lock_guard lk(exchange.m);
  held = on;
  exchange.cv.notify_all();
}
bool paused() { return held.load(); }

void slower() { current = stepdown(current.load(), reached.load()); }
void faster() { current = stepup(current.load()); }
std::int64_t speed() { return current.load(); }

void present() {
  handframe();
  std::unique_lock lk(exchange.m);
  const std::uint64_t want = exchange.serial;
  while (exchange.drawn < want) {
    lk.unlock();
    std::this_thread::sleep_for(std::chrono::microseconds(20));
    lk.lock();
  }
}

double presenting() {
  const double secs = std::chrono::duration<double>(Clock::now() - stats.start).count();
  return secs > 0 ? stats.handing / secs : 0.0;
}

double drawing() {
  const long n = video.draws.load();
  return n ? video.drawing.load() / double(n) : 0.0;
}

void setspeed(std::int64_t s) { current = s; }
long handed() { return stats.frames; }
long presented() { return video.draws.load(); }

double windowcpu() {
  clockid_t c;
  timespec ts{};
  if (!windowthread.joinable() || pthread_getcpuclockid(windowthread.native_handle(), &c) != 0 ||
      clock_gettime(c, &ts) != 0)
    return 0;
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

}  // namespace window

namespace host {

// The window shows whatever mode the next frame is in.
void modeset(std::int16_t) {}

void refill() {
  using window::pacer;
  using window::stats;
  if (window::held.load()) {
    // Paused: the frame as it is, and no key tests until the pause ends
    // (or the program is ended); the pace then starts again from that
    // moment, with nothing owed for the time paused.
    const auto t0 = window::Clock::now();
    window::handframe();
    {
      std::unique_lock lk(window::exchange.m);
      window::exchange.cv.wait_for(lk, std::chrono::milliseconds(100), [] {
        return !window::held.load() || window::exchange.ending >= 0 || window::signalled;
      });
    }
    const auto t1 = window::Clock::now();
    stats.waiting += std::chrono::duration<double>(t1 - t0).count();
    if (!window::held.load()) pacer.restart(window::nanos(t1), window::current.load());
    return;
  }
  const auto now = window::Clock::now();
  // A display asked for on the command line, and with --cycle the next one
  // every so often, is chosen as a person would choose it: the keys typed
  // once the menu is up (window::Typist says when).
  // They go in with the keys a person types, and are taken at the hand-over
  // just below, after the frame (as in the transcript).
  std::uint16_t typed[2];
  if (const int n = window::typist.refill(screen().mode, window::nanos(now), window::used(), typed)) {
    std::lock_guard lk(window::exchange.m);
    window::exchange.inbox.insert(window::exchange.inbox.end(), typed, typed + n);
    window::exchange.keys.store(true, std::memory_order_relaxed);
  }
  if (window::current.load() != pacer.rate()) pacer.restart(window::nanos(now), window::current.load());
  if (pacer.rate() == 0) {  // as fast as possible: hand a frame over when one is due
    if (pacer.framedue(window::nanos(now)))
      window::handframe();
    else
      window::peekkeys();  // a key is seen at once, not at the next frame
    if (grant(window::maxcheck)) stats.granted += window::maxcheck;
    return;
  }
  window::handframe();
  // A key waiting is seen now; the key test after keys comes at once
  // (Pacer::step says which).
  const window::Step step = pacer.step(window::nanos(window::Clock::now()), queued(), window::keyed);
  if (step.kind == window::Step::see) return;
  if (step.kind == window::Step::grant) {
    window::keyed = false;
    if (grant(step.n)) {
      pacer.give(step.n);
      stats.granted += step.n;
    }
    return;
  }
  // Wait for the next frame, then grant the tests due by the clock; none yet
  // (speeds below the refresh rate) brings the next key test straight back
  // here a frame later. A key, or the end, cuts the wait short: the program
  // sees the key at once, and the frame it was waiting for stays due.
  const std::int64_t next = step.until;
  {
    std::unique_lock lk(window::exchange.m);
    window::exchange.cv.wait_until(lk, window::Clock::time_point(std::chrono::nanoseconds(next)), [] {
      return !window::exchange.inbox.empty() || window::exchange.ending >= 0 || window::signalled;
    });
    if (!window::exchange.inbox.empty()) {
      window::takekeys();
      return;
    }
  }
  if (window::exchange.ending >= 0 || window::signalled) return;  // the next hand-over ends the program
  const std::int64_t n = pacer.grant(window::nanos(window::Clock::now()));
  // A key waiting refuses the grant: the key is seen first, the tests stay due.
  if (n > 0 && grant(n)) {
    pacer.give(n);
    stats.granted += n;
  }
}

void wait() {
  const auto t0 = window::Clock::now();
  window::stats.granted -= drop();  // dropped, not used
  window::handframe();               // the screen as it is, echo and all
  std::unique_lock lk(window::exchange.m);
  while (!queued()) {
    window::exchange.cv.wait_for(lk, std::chrono::milliseconds(100), [] {
      return !window::exchange.inbox.empty() || window::exchange.ending >= 0;
    });
    if (window::signalled || window::exchange.ending >= 0) {
      lk.unlock();
      window::handframe();  // ends the program
      lk.lock();
    }
    window::takekeys();
  }
  lk.unlock();
  window::keyed = false;
  // The pace starts again after the wait: no key tests were made in it.
  const auto t1 = window::Clock::now();
  window::stats.waiting += std::chrono::duration<double>(t1 - t0).count();
  window::pacer.restart(window::nanos(t1), window::current.load());
}

std::int32_t clock() {
  const auto t = static_cast<std::int32_t>(std::time(nullptr));
  if (window::settings.transcript) {  // the program reads it once, at its start
    std::lock_guard lk(window::exchange.m);
    window::exchange.script.start(t);
  }
  return t;
}

void quit(int status) {
  const bool closed = window::close();
  std::fflush(stdout);
  if (!closed) {
    // The window thread is stuck: no teardown can wait for it, and a
    // screenshot it was writing is removed.
    files::unfinished();
    std::fflush(stderr);
    ::_exit(status);
  }
  std::exit(status);
}

}  // namespace host
