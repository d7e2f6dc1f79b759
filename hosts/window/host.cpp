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
#include "hosts/window/exchange.h"
#include "hosts/window/folder.h"
#include "hosts/window/input.h"
#include "hosts/shared/pace/pacing.h"
#include "hosts/shared/pace/typist.h"
#include "hosts/shared/streams/streams.h"
#include "hosts/window/record.h"
#include "hosts/window/remember.h"
#include "hosts/window/video.h"
#include "hosts/window/window.h"
#include "hosts/window/xdisplay.h"
#include "machine/host.h"

namespace window {

namespace {

using Clock = std::chrono::steady_clock;

// A signal's number, set by its handler and read by the program's thread at
// every hand-over and wait. A handler is given no context and may only
// store to a volatile sig_atomic_t, so this one stays outside the state.
volatile std::sig_atomic_t signalled = 0;

// The end of a run a signal asked for, once everything is finished: the
// signal's default action, so that whoever waits for the process sees it
// killed by the signal (a shell says 128 + its number, as exit would have),
// as XScreenSaver expects of its hacks. SIGQUIT, whose default action also
// dumps a core, which after an orderly end would hold nothing of use, ends
// with 128 + its number instead.
[[noreturn]] void dieof(int sig, int status) {
  if (sig != SIGQUIT) {
    struct sigaction sa{};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(sig);
  }
  ::_exit(status);
}

std::int64_t nanos(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

struct Stats {
  Clock::time_point start{};  // the window opened
  Clock::time_point end{};    // the program ended (close was called)
  double waiting = 0;         // seconds in line-entry waits, when no key tests are made
  std::int64_t granted = 0;   // all key tests granted
  double handing = 0;         // seconds spent handing frames over
  long frames = 0;
  Clock::time_point lastframe{};   // the last frame handed over
  Spread intervals{10000, 10000};  // between frames handed over, 10 us steps up to 100 ms
  Spread handovers{1000, 10000};   // each hand-over, 1 us steps up to 10 ms
};

}  // namespace

// Everything the window host keeps for one window, from open to close: made
// anew by Host::open, never reset field by field.
struct Host::State {
  Settings settings;
  Exchange x;                 // what the two threads share
  record::Recorder recorder;  // the window's recordings; finished before the window thread stops
  Video video{x, recorder};   // the window thread's alone
  Input input{video, x, recorder};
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
  Pacer pacer{60};
  Typist typist{0, 0};
  Stats stats;
  // Keys were pressed into the keyboard buffer since the program last slept:
  // the key test that follows them is made at once.
  bool keyed = false;

  // The window thread: joined by close, or, stuck in a display that has
  // stopped answering, detached there with this state, which is then never
  // freed. Last, so that it goes first.
  std::thread thread;

  ~State() {
    // Host::close has joined the thread, or left it this state for good;
    // a state that went with its thread running would stop it and wait for
    // it, never std::terminate.
    if (thread.joinable()) {
      {
        std::lock_guard lk(x.m);
        x.stop = true;
      }
      wake();
      thread.join();
    }
    if (wakefd >= 0) ::close(wakefd);
    unwatchdisplay(x);
  }

  // ---- The window thread ----
  void wake();
  void waitevents(int timeout);
  void windowloop();

  // ---- The program's side ----
  void notereached(Clock::time_point now);
  std::int64_t used() const { return stats.granted - host::owed(); }
  void takekeys();
  void handframe();
  void peekkeys();
  void give(std::int64_t n);
  void printstats();
  void refill();
  void wait();
  bool close();
  void remember();
};

namespace {

// The host open, for the host:: functions, which the program calls with no
// context: set by open, cleared by close.
Host* live = nullptr;

}  // namespace

// ---- The window thread ------------------------------------------------------

void Host::State::wake() {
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
void Host::State::waitevents(int timeout) {
  SDL_Event e;
  bool any = false;
  while (SDL_PollEvent(&e)) {  // those already read, while drawing too
    input.handle(e);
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
    input.handle(e);
  }
  while (SDL_PollEvent(&e)) input.handle(e);
}

void Host::State::windowloop() {
  // A batch thread never takes the CPU from the thread that wakes it: the
  // program's thread hands a frame over and runs on (at max speed it does
  // not sleep), and the draw goes to a free CPU, or waits its turn on a
  // busy machine, instead of running first on the program's.
  sched_param sp{};
  pthread_setschedparam(pthread_self(), SCHED_BATCH, &sp);
  std::string reason;
  int hz = 60;
  bool vsync = false;
  watchdisplay(x);  // before SDL opens the display, so that its calls come to them too
  const bool ok = video.open(settings, x.current.load(), reason, hz, vsync);
  if (ok) {
    wakeevent = SDL_RegisterEvents(1);
    xfd = video.xfd();
    if (xfd >= 0) wakefd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  }
  {
    std::lock_guard lk(x.m);
    x.ready = ok;
    x.failed = !ok;
    x.reason = reason;
    x.hz = hz;
    x.vsync = vsync;
    x.cv.notify_all();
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
      std::lock_guard lk(x.m);
      if (x.stop) break;
      if (x.serial != x.taken) {
        video.take(x.frame);
        x.taken = x.serial;
        x.takenmark = x.framemark;
        x.takenused = x.frameused;
        fresh = true;
      }
    }
    if (fresh || video.redraw) {
      video.redraw = false;
      video.draw();
      std::lock_guard lk(x.m);
      x.drawn = x.taken;
    }
    // While the flash guard holds pixels back it shows them a frame at a
    // time, unchanged frames too; else the window sleeps until an event.
    if (video.gone()) {  // a hack's window the server says is no more: nothing to draw into
      video.hidden = true;
      x.end(0);
    }
    timeout = video.tick(x.current.load(), video.unsettled() ? 1000 / x.hz : 250);
    if (video.unsettled()) video.redraw = true;
  }
  video.close();
  std::lock_guard lk(x.m);
  x.finished = true;
  x.cv.notify_all();
}

// ---- What the window thread asks of the program's side ----------------------

void Exchange::typed(int key) {
  if (key < 0) return;
  std::lock_guard lk(m);
  inbox.push_back(static_cast<std::uint16_t>(key));
  keys.store(true, std::memory_order_relaxed);
  cv.notify_all();
}

void Exchange::end(int status) {
  std::lock_guard lk(m);
  if (ending < 0) ending = status;
  cv.notify_all();
}

void Exchange::pause(bool on) {
  std::lock_guard lk(m);
  held = on;
  cv.notify_all();
}

void Exchange::slower() { current = stepdown(current.load(), reached.load()); }
void Exchange::faster() { current = stepup(current.load()); }

std::string Exchange::shownscript() {
  std::lock_guard lk(m);
  return script.upto(takenmark, takenused);
}

void Exchange::displayfailed(bool connection) {
  std::lock_guard lk(m);
  if (connection) gone = true;
  if (ending < 0) ending = 1;
  cv.notify_all();
}

// ---- The program's side -----------------------------------------------------

// The rate the program reaches, measured over about half a second, for
// Ctrl+F11 at max speed.
void Host::State::notereached(Clock::time_point now) {
  pacer.note(nanos(now), used());
  x.reached = pacer.reached();
}

// The keys typed since, into the keyboard buffer (a full buffer drops the
// rest, as the keyboard does). Called with x.m held.
void Host::State::takekeys() {
  if (!x.inbox.empty()) keyed = true;
  for (auto k : x.inbox) {
    if (settings.transcript) x.script.key(used(), k);
    host::press(k);
  }
  x.inbox.clear();
  x.keys.store(false, std::memory_order_relaxed);
}

// Hands the screen to the window thread and takes the keys that came in;
// ends the program if the window thread or a signal says so.
void Host::State::handframe() {
  const auto t0 = Clock::now();
  if (signalled) host::quit(128 + signalled);
  int status = -1;
  bool fresh = false;
  {
    std::lock_guard lk(x.m);
    // A frame the same as the last one (a line being read, a slow speed
    // between passes) is not handed over: the window has nothing to draw.
    const vga::Frame& screen = host::screen();
    fresh = !x.frame.same(screen);
    if (fresh) {
      x.frame.copy(screen);
      ++x.serial;
      x.framemark = x.script.mark();
      x.frameused = used();
    }
    takekeys();
    status = x.ending;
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
void Host::State::peekkeys() {
  if (!x.keys.load(std::memory_order_relaxed)) return;
  std::lock_guard lk(x.m);
  takekeys();
}

void Host::State::printstats() {
  if (!settings.stats || stats.start == Clock::time_point{}) return;
  // The program's time: from the window opening to the program ending,
  // without the waits for a line (no key tests are made in them) and
  // without the teardown.
  const Clock::time_point end = stats.end != Clock::time_point{} ? stats.end : Clock::now();
  const double secs = std::max(1e-9, std::chrono::duration<double>(end - stats.start).count() - stats.waiting);
  const std::int64_t tests = used();
  auto ms = [](const Spread& sp, double q) { return double(sp.quantile(q)) * 1e-6; };
  std::fprintf(stderr,
               "lumivex: %.2f s, %lld key tests granted and used (%.0f/s), %ld frames handed over (%.1f/s), "
               "%.2f%% of the program's time handing them over; the window thread presented %ld, "
               "%.1f%% of its time; vsync %s, %d Hz; %.2f s more waiting for a line\n"
               "lumivex: frames handed over every %.2f ms (median), %.2f ms (99th percentile); a hand-over "
               "%.3f ms (median), %.3f ms (99th percentile); a draw %.2f ms (median), %.2f ms (99th percentile)\n",
               secs, static_cast<long long>(tests), double(tests) / secs, stats.frames, double(stats.frames) / secs,
               100.0 * stats.handing / secs, video.draws.load(), 100.0 * video.drawing.load() / secs,
               x.vsync ? "on" : "off", x.hz, stats.waiting, ms(stats.intervals, 0.5),
               ms(stats.intervals, 0.99), ms(stats.handovers, 0.5), ms(stats.handovers, 0.99),
               ms(video.drawtimes, 0.5), ms(video.drawtimes, 0.99));
}

void Host::State::refill() {
  if (x.held.load()) {
    // Paused: the frame as it is, and no key tests until the pause ends
    // (or the program is ended); the pace then starts again from that
    // moment, with nothing owed for the time paused.
    const auto t0 = Clock::now();
    handframe();
    {
      std::unique_lock lk(x.m);
      x.cv.wait_for(lk, std::chrono::milliseconds(100),
                    [this] { return !x.held.load() || x.ending >= 0 || signalled; });
    }
    const auto t1 = Clock::now();
    stats.waiting += std::chrono::duration<double>(t1 - t0).count();
    if (!x.held.load()) pacer.restart(nanos(t1), x.current.load());
    return;
  }
  const auto now = Clock::now();
  // A display asked for on the command line, and with --cycle the next one
  // every so often, is chosen as a person would choose it: the keys typed
  // once the menu is up (window::Typist says when).
  // They go in with the keys a person types, and are taken at the hand-over
  // just below, after the frame (as in the transcript).
  std::uint16_t typed[2];
  if (const int n = typist.refill(host::screen().mode, nanos(now), used(), typed)) {
    std::lock_guard lk(x.m);
    x.inbox.insert(x.inbox.end(), typed, typed + n);
    x.keys.store(true, std::memory_order_relaxed);
  }
  // A speed changed starts the pace afresh (Pacer::step).
  const std::int64_t rate = x.current.load();
  if (rate == 0) {  // as fast as possible: hand a frame over when one is due, between batches
    const Step step = pacer.step(nanos(now), rate, false, false);
    if (step.kind == Step::frame)
      handframe();
    else
      peekkeys();  // a key is seen at once, not at the next frame
    give(step.n);
    return;
  }
  handframe();
  // A key waiting is seen now; the key test after keys comes at once
  // (Pacer::step says which).
  const Step step = pacer.step(nanos(Clock::now()), rate, host::queued(), keyed);
  if (step.kind == Step::see) return;
  if (step.kind == Step::grant) {
    keyed = false;
    give(step.n);
    return;
  }
  // Wait for the next frame, then grant the tests due by the clock; none yet
  // (speeds below the refresh rate) brings the next key test straight back
  // here a frame later. A key, or the end, cuts the wait short: the program
  // sees the key at once, and the frame it was waiting for stays due.
  const std::int64_t next = step.until;
  {
    std::unique_lock lk(x.m);
    x.cv.wait_until(lk, Clock::time_point(std::chrono::nanoseconds(next)),
                    [this] { return !x.inbox.empty() || x.ending >= 0 || signalled; });
    if (!x.inbox.empty()) {
      takekeys();
      return;
    }
  }
  if (x.ending >= 0 || signalled) return;  // the next hand-over ends the program
  give(pacer.grant(nanos(Clock::now())));
}

// Grants n key tests, counted where they are taken. A key waiting refuses
// the grant: the key is seen first, the tests stay due.
void Host::State::give(std::int64_t n) {
  if (n <= 0 || !host::grant(n)) return;
  pacer.give(n);
  stats.granted += n;
}

void Host::State::wait() {
  const auto t0 = Clock::now();
  stats.granted -= host::drop();  // dropped, not used
  handframe();                    // the screen as it is, echo and all
  std::unique_lock lk(x.m);
  while (!host::queued()) {
    x.cv.wait_for(lk, std::chrono::milliseconds(100), [this] { return !x.inbox.empty() || x.ending >= 0; });
    if (signalled || x.ending >= 0) {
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
  pacer.restart(nanos(t1), x.current.load());
}

bool Host::State::close() {
  if (!thread.joinable()) return true;
  recorder.finish();  // first, so that it is whole even if the window thread is stuck
  stats.end = Clock::now();
  bool finished;
  {
    std::unique_lock lk(x.m);
    x.stop = true;
    lk.unlock();
    wake();
    lk.lock();
    finished = x.cv.wait_for(lk, std::chrono::milliseconds(500), [this] { return x.finished || x.gone; }) && !x.gone;
  }
  if (!finished) {
    // Stuck in Xlib (a display that stopped answering, or a connection
    // lost, whose handler never returns): no end can wait for it. It keeps
    // running on this state, so the state is never freed (Host::close).
    thread.detach();
    return false;
  }
  thread.join();
  printstats();
  return true;
}

// What the person changed in the window (the speed, window or full screen,
// its size) against what the run started with, remembered for the next run;
// for the window a person works in only. Nothing is written when nothing
// changed and something is remembered already.
void Host::State::remember() {
  if (!settings.live()) return;
  const Video::Left left = video.left();
  remember::Changes c;
  c.speed = x.current.load() != settings.speed;
  c.speednow = x.current.load();
  c.window = left.windowed != settings.windowed;
  c.windowed = left.windowed;
  c.size = left.resized;
  c.w = left.w;
  c.h = left.h;
  if (!settings.first && !c.speed && !c.window && !c.size) return;
  std::string why;
  const std::string file = remember::path();
  if (!remember::save(file, c, why))
    std::fprintf(stderr, "lumivex: cannot remember the speed and the window in %s: %s\n",
                 streams::printable(file).c_str(), streams::printable(why).c_str());
}

// ---- The host object --------------------------------------------------------

Host::Host() = default;

Host::~Host() { close(); }

bool Host::open(const Settings& s, std::string& reason) {
  close();
  s_ = std::make_unique<State>();
  State& st = *s_;
  st.settings = s;
  st.x.current = s.speed;
  // before the window thread starts: screenshots and recordings go there
  const std::string folder = picturesfolder(s);
  st.video.pictures(folder);
  st.recorder.into(folder);
  st.thread = std::thread([&st] { st.windowloop(); });
  pthread_setname_np(st.thread.native_handle(), "lumivex-window");
  std::unique_lock lk(st.x.m);
  st.x.cv.wait(lk, [&st] { return st.x.ready || st.x.failed || st.x.gone; });
  if (st.x.gone) {
    // The display went away while the window was being made (and said so):
    // nothing has started, and the window thread never comes back.
    lk.unlock();
    live = this;
    end(1);
  }
  if (st.x.failed) {
    reason = st.x.reason;
    lk.unlock();
    st.thread.join();
    s_.reset();
    return false;
  }
  st.pacer = Pacer(st.x.hz);
  st.typist = Typist(s.display, s.cycle * 1000000);
  lk.unlock();
  st.stats.start = Clock::now();
  st.pacer.restart(nanos(st.stats.start), st.x.current.load());
  live = this;
  return true;
}

bool Host::close() { return shut(false); }

bool Host::shut(bool remembering) {
  if (!s_) return true;
  const bool closed = s_->close();
  if (closed && remembering) s_->remember();
  if (live == this) live = nullptr;
  if (!closed) {
    static_cast<void>(s_.release());  // the window thread left behind still uses it
    return false;
  }
  s_.reset();
  return true;
}

void Host::end(int status) {
  const bool closed = shut(true);
  std::fflush(stdout);
  const int sig = signalled;
  if (!closed) {
    // The window thread is stuck: no teardown can wait for it, and a
    // screenshot it was writing is removed.
    files::unfinished();
    std::fflush(stderr);
    if (sig) dieof(sig, status);
    ::_exit(status);
  }
  if (sig) {
    std::fflush(stderr);
    dieof(sig, status);
  }
  std::exit(status);
}

void Host::present() {
  State& st = *s_;
  st.handframe();
  std::unique_lock lk(st.x.m);
  const std::uint64_t want = st.x.serial;
  while (st.x.drawn < want) {
    lk.unlock();
    std::this_thread::sleep_for(std::chrono::microseconds(20));
    lk.lock();
  }
}

double Host::presenting() const {
  const double secs = std::chrono::duration<double>(Clock::now() - s_->stats.start).count();
  return secs > 0 ? s_->stats.handing / secs : 0.0;
}

double Host::drawing() const {
  const long n = s_->video.draws.load();
  return n ? s_->video.drawing.load() / double(n) : 0.0;
}

void Host::setspeed(std::int64_t s) { s_->x.current = s; }
long Host::handed() const { return s_->stats.frames; }
long Host::presented() const { return s_->video.draws.load(); }
void Host::typed(int key) { s_->x.typed(key); }

double Host::windowcpu() const {
  clockid_t c;
  timespec ts{};
  if (!s_ || !s_->thread.joinable() || pthread_getcpuclockid(s_->thread.native_handle(), &c) != 0 ||
      clock_gettime(c, &ts) != 0)
    return 0;
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void onsignal(int sig) { signalled = sig; }

}  // namespace window

namespace host {

// The window shows whatever mode the next frame is in.
void modeset(std::int16_t) {}

void refill() { window::live->state().refill(); }

void wait() { window::live->state().wait(); }

std::int32_t clock() {
  const auto t = static_cast<std::int32_t>(std::time(nullptr));
  window::Host::State& st = window::live->state();
  if (st.settings.transcript) {  // the program reads it once, at its start
    std::lock_guard lk(st.x.m);
    st.x.script.start(t);
  }
  return t;
}

// Everything that ends the program comes here (0 and Enter, the window
// closed or destroyed, Ctrl+C, a signal, the display lost), and ends it
// through the one host's end.
void quit(int status) {
  if (window::live) window::live->end(status);
  std::exit(status);  // no window open: nothing to tear down
}

}  // namespace host
