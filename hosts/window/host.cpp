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
//
// The host proper is one object a file a concern: this file the host object
// (open, close, the end) and the host:: functions; windowthread.cpp the
// window thread; handover.cpp the program's side, at every refill and wait;
// exchange.cpp what the window thread asks of it; state.h what they share.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

#include "hosts/shared/files/newfile.h"
#include "hosts/shared/streams/streams.h"
#include "hosts/window/folder.h"
#include "hosts/window/remember.h"
#include "hosts/window/state.h"

namespace window {

std::atomic<int> signalled{0};  // the signal handlers' (state.h)

namespace {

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

// The host open, for the host:: functions, which the program calls with no
// context: set by open, cleared by close.
Host* live = nullptr;

}  // namespace

// ---- The end of a window ------------------------------------------------------

void Host::State::printstats() {
  if (!settings.stats || stats.start == Clock::time_point{}) return;
  // The program's time: from the window opening to the program ending,
  // without the waits for a line (no key tests are made in them) and
  // without the teardown.
  const Clock::time_point end = stats.end != Clock::time_point{} ? stats.end : Clock::now();
  const double secs = std::max(1e-9, std::chrono::duration<double>(end - stats.start).count() - stats.waiting);
  const std::int64_t tests = used();
  auto ms = [](const pace::Histogram& sp, double q) { return double(sp.quantile(q)) * 1e-6; };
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

bool Host::State::close() {
  if (!thread.joinable()) return true;
  recorder.finish();  // first, so that it is whole even if the window thread is stuck
  stats.end = Clock::now();
  bool finished;
  {
    std::unique_lock lk(exchange.lock);
    exchange.stop = true;
    lk.unlock();
    wake();
    lk.lock();
    finished = exchange.changed.wait_for(lk, std::chrono::milliseconds(500),
                                         [this] { return exchange.finished || exchange.connectionlost; }) &&
               !exchange.connectionlost;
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
  c.speed = exchange.speed() != settings.speed;
  c.speednow = exchange.speed();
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
  st.exchange.setspeed(s.speed);
  // before the window thread starts: screenshots and recordings go there
  const std::string folder = picturesfolder(s);
  st.video.pictures(folder);
  st.recorder.into(folder);
  st.thread = std::thread([&st] { st.windowloop(); });
  pthread_setname_np(st.thread.native_handle(), "lumivex-window");
  std::unique_lock lk(st.exchange.lock);
  st.exchange.changed.wait(lk, [&st] { return st.exchange.ready || st.exchange.failed || st.exchange.connectionlost; });
  if (st.exchange.connectionlost) {
    // The display went away while the window was being made (and said so):
    // nothing has started, and the window thread never comes back.
    lk.unlock();
    live = this;
    end(1);
  }
  if (st.exchange.failed) {
    reason = st.exchange.reason;
    lk.unlock();
    st.thread.join();
    s_.reset();
    return false;
  }
  st.pacer = pace::Pacer(st.exchange.hz);
  st.typist = pace::Typist(s.display, s.cycle * 1000000);
  lk.unlock();
  st.stats.start = Clock::now();
  st.pacer.restart(nanos(st.stats.start), st.exchange.speed());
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
  std::unique_lock lk(st.exchange.lock);
  const std::uint64_t want = st.exchange.serial;
  while (st.exchange.drawn < want) {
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

void Host::setspeed(std::int64_t s) { s_->exchange.setspeed(s); }
long Host::handed() const { return s_->stats.frames; }
long Host::presented() const { return s_->video.draws.load(); }
void Host::typed(int key) { s_->exchange.typed(key); }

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
    std::lock_guard lk(st.exchange.lock);
    st.exchange.script.start(t);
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
