// The terminal host: shows the screen in the terminal and feeds the program
// its keys, at the speed of the machine the program was made for.
//
// One thread. Every refill shows the frame when it is new (or while the
// flash guard still holds pixels back), through the shared presenter, as
// character cells (screen.h), writing only the cells that changed, the
// whole frame built first and written at once. The terminal's output never
// blocks: a frame the terminal has not taken all of yet is finished first,
// and the frames due meanwhile are dropped, never queued, so a slow link
// shows fewer frames, not later ones. The pace is the window's and the
// page's (pace::Pacer): each frame grants the key tests due by the clock;
// a paced refill then sleeps in poll() on the keys, the terminal and the
// signals until the next frame, and a key cuts the sleep short.
#include "hosts/terminal/host.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "hosts/shared/files/newfile.h"
#include "hosts/shared/flash/guard.h"
#include "hosts/shared/formats/transcript.h"
#include "hosts/shared/pace/pacing.h"
#include "hosts/shared/pace/typist.h"
#include "hosts/terminal/keys.h"
#include "hosts/terminal/screen.h"
#include "machine/host.h"

namespace term {

namespace {

std::int64_t now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// What the signal handlers may store to, and the pipe they write a byte to
// so that a sleep in poll() wakes at once.
volatile std::sig_atomic_t signalled = 0, resized = 0;
int wakefd[2] = {-1, -1};

void wakeup() {
  const int e = errno;  // the code the handler interrupted may be about to read it
  const char b = 0;
  ssize_t ignored = ::write(wakefd[1], &b, 1);
  (void)ignored;
  errno = e;
}

void onsignal(int sig) {
  signalled = sig;
  wakeup();
}

void onresize(int) {
  resized = 1;
  wakeup();
}

// A crash: the terminal put back, then the signal's own end (a core dump).
void oncrash(int sig) {
  tty::restore();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

alignas(16) char altstack[64 * 1024];  // for a crash that ran out of stack

constexpr std::int64_t second = 1000000000;
constexpr std::int64_t noticefor = 2 * second;

}  // namespace

struct Host::State {
  Settings settings;
  Screen screen;
  flash::Presenter presenter;
  pace::Pacer pacer;
  pace::Typist typist{0, 0};
  Keys keys;
  std::int64_t current = pace::normal;  // the speed now

  vga::Frame shown;     // the frame last presented
  bool drawn = false;   // shown holds one
  bool dirty = true;    // draw even an unchanged frame: resized, the help or a notice came or went
  std::vector<char> out;          // a frame's bytes, made at each resize
  std::size_t sent = 0, left = 0;  // of the last frame's bytes: written, not yet written
  bool sync = false;              // the terminal keeps synchronized updates
  bool answered = false;          // it answered the attributes asked at the start

  std::uint16_t inbox[256] = {};  // keys typed, not yet in the keyboard buffer
  int inboxn = 0;
  bool keyed = false;  // keys pressed into the keyboard buffer since the program last slept
  bool helping = false;
  char notice[64] = {};
  std::int64_t noticeuntil = 0;

  transcript::Transcript script;
  transcript::Transcript::Mark sentmark;  // the script at the last frame sent, and the tests made by then
  std::int64_t sentused = 0;

  std::int64_t start = 0, granted = 0, frames = 0, dropped = 0, bytes = 0, waited = 0;
  const char* failed = nullptr;  // why the terminal failed, said after it is put back
  int failerr = 0;

  State(const Settings& s, bool halves)
      : settings(s), screen(s.colors, halves), pacer(s.fps), current(s.speed) {}

  std::int64_t used() const { return granted - host::owed(); }
  void refit();
  void handle(const Key& k);
  void service();
  void takekeys();
  void flush();
  void show();
  bool sleepuntil(std::int64_t until);
  void grant(std::int64_t n);
  void refill();
  void wait();
  void fail(const char* what, int err);
  void printstats();
  void writescript();
};

namespace {
Host* live = nullptr;  // the open host, for the host:: functions
}

// The terminal's size now; every cell written anew at the next frame.
void Host::State::refit() {
  int c = 80, r = 24;
  tty::size(c, r);
  c = std::min(c, 1024);  // a frame's buffer for more would be tens of megabytes; the rest stays blank
  r = std::min(r, 512);
  if (c != screen.cols() || r != screen.rows()) {
    screen.resize(c, r);
    if (out.size() < screen.capacity()) out.resize(screen.capacity());  // keeps a frame still being written
  } else {
    screen.forget();  // the terminal may have redrawn or reflowed it
  }
  dirty = true;
}

void Host::State::handle(const Key& k) {
  if (k.kind == Key::synced) {
    sync = k.code != 0;
    return;
  }
  if (k.kind == Key::answered) {
    answered = true;
    return;
  }
  if (settings.saver) host::quit(0);  // any key ends a saver, and reaches no program
  if (helping) {  // the help goes with the next key, which does nothing more
    helping = false;
    dirty = true;
    return;
  }
  switch (k.kind) {
    case Key::pc:
      if (inboxn < 256) inbox[inboxn++] = static_cast<std::uint16_t>(k.code);
      return;
    case Key::help:
      helping = true;
      dirty = true;
      return;
    case Key::slower:
    case Key::faster:
      current = k.kind == Key::slower ? pace::stepdown(current, pacer.reached()) : pace::stepup(current);
      std::snprintf(notice, sizeof notice, "%s", pace::speedtext(current).c_str());
      noticeuntil = now() + noticefor;
      dirty = true;
      return;
    default: return;
  }
}

// What came in since: signals, a resize, keys.
void Host::State::service() {
  if (signalled) host::quit(128 + signalled);
  char b[256];
  while (::read(wakefd[0], b, sizeof b) > 0) {
  }
  if (resized) {
    resized = 0;
    refit();
  }
  Key got[sizeof b];  // a byte makes at most one key
  for (;;) {
    const ssize_t n = ::read(tty::in(), b, sizeof b);
    if (n <= 0) break;
    const int nk = keys.feed(b, static_cast<int>(n), now(), got, static_cast<int>(sizeof b));
    for (int i = 0; i < nk; ++i) handle(got[i]);
    if (n < static_cast<ssize_t>(sizeof b)) break;
  }
  if (keys.due()) {
    const int nk = keys.idle(now(), got, static_cast<int>(sizeof b));
    for (int i = 0; i < nk; ++i) handle(got[i]);
  }
  if (noticeuntil && now() >= noticeuntil) {
    noticeuntil = 0;
    dirty = true;
  }
}

// The keys typed since, into the keyboard buffer (a full buffer drops the
// rest, as the keyboard does), and into the script.
void Host::State::takekeys() {
  if (inboxn > 0) keyed = true;
  for (int i = 0; i < inboxn; ++i) {
    script.key(used(), inbox[i]);
    host::press(inbox[i]);
  }
  inboxn = 0;
}

void Host::State::fail(const char* what, int err) {
  failed = what;
  failerr = err;
  host::quit(1);
}

// Writes what the terminal takes now of the frame being written.
void Host::State::flush() {
  if (!left) return;
  const long w = tty::put(out.data() + sent, left);
  if (w < 0) fail("cannot write to the terminal", errno);
  sent += static_cast<std::size_t>(w);
  left -= static_cast<std::size_t>(w);
}

// Shows the screen, unless nothing would change: the same frame, nothing
// over it changed, and neither the guard nor the cells holding anything
// back. While the terminal has not taken all of the last frame, this one is
// dropped.
void Host::State::show() {
  if (left) {
    flush();
    if (left) {
      ++dropped;
      return;
    }
  }
  const vga::Frame& f = host::screen();
  const bool fresh = !drawn || !shown.same(f);
  if (!fresh && !dirty && presenter.settled() && screen.settled()) return;
  if (fresh) {
    shown.copy(f);
    drawn = true;
  }
  dirty = false;
  const double t = double(now() - start) / 1e9;
  const std::uint32_t* grid = shown.w ? presenter.present(shown, t) : nullptr;
  screen.draw(grid, shown.mode, t);
  if (helping)
    screen.box(helptext);
  else if (noticeuntil)
    screen.foot(notice);
  const std::size_t n = screen.bytes(out.data(), sync);
  sentmark = script.mark();
  sentused = used();
  pacer.measure(now(), used());
  if (!n) return;
  ++frames;
  bytes += static_cast<std::int64_t>(n);
  sent = 0;
  left = n;
  flush();
}

// Sleeps until then, the terminal written meanwhile as it takes it; true,
// early, when a key came for the program. The end, a signal and a resize
// are acted on at once.
bool Host::State::sleepuntil(std::int64_t until) {
  for (;;) {
    service();
    if (inboxn > 0) return true;
    if (dirty && !left) show();  // a resize, the help: at once
    const std::int64_t t = now();
    if (t >= until) return false;
    std::int64_t wake = until;
    if (keys.due()) wake = std::min(wake, keys.due());
    if (noticeuntil) wake = std::min(wake, noticeuntil);
    pollfd fds[3] = {{tty::in(), POLLIN, 0}, {wakefd[0], POLLIN, 0}, {tty::out(), static_cast<short>(left ? POLLOUT : 0), 0}};
    const int ms = static_cast<int>(std::max<std::int64_t>(1, (wake - t + 999999) / 1000000));
    if (::poll(fds, 3, ms) < 0) continue;
    if ((fds[0].revents | fds[2].revents) & (POLLHUP | POLLERR | POLLNVAL)) {
      service();  // a hang-up's signal first, if it came
      fail("the terminal has gone", EIO);
    }
    if (fds[2].revents & POLLOUT) flush();
  }
}

// Grants n key tests, counted where they are taken. A key waiting refuses
// the grant: the key is seen first, the tests stay due.
void Host::State::grant(std::int64_t n) {
  if (n <= 0 || !host::grant(n)) return;
  pacer.granted(n);
  granted += n;
}

void Host::State::refill() {
  service();
  // A display asked for is chosen as a person would choose it: its number
  // and Enter typed once the menu is up (pace::Typist says when).
  std::uint16_t typed[2];
  const int nt = typist.type(host::screen().mode, now(), used(), typed);
  for (int i = 0; i < nt && inboxn < 256; ++i) inbox[inboxn++] = typed[i];
  if (current == 0) {  // as fast as possible: a frame when one is due, between batches
    const pace::Step step = pacer.step(now(), 0, false, false);
    if (step.kind == pace::Step::frame && step.present) {
      const std::int64_t t0 = now();
      show();
      pacer.presented(now() - t0);
    }
    takekeys();  // a key is seen at once, not at the next frame
    grant(step.n);
    return;
  }
  show();
  takekeys();
  const pace::Step step = pacer.step(now(), current, host::queued(), keyed);
  if (step.kind == pace::Step::keywaiting) return;
  if (step.kind == pace::Step::grant) {
    keyed = false;
    grant(step.n);
    return;
  }
  // Paced: sleep until the next frame, then grant the tests due by then. A
  // key cuts the sleep short: the program sees it at once, and the frame it
  // was waiting for stays due.
  if (sleepuntil(step.until)) {
    takekeys();
    return;
  }
  grant(pacer.grant(now()));
}

void Host::State::wait() {
  const std::int64_t t0 = now();
  granted -= host::drop();  // dropped, not used
  for (;;) {
    show();  // the screen as it is, echo and all
    takekeys();
    if (host::queued()) break;
    // a frame at a time while the guard eases a change or a notice is up, else until a key
    const bool still = presenter.settled() && screen.settled() && !noticeuntil && !left;
    sleepuntil(now() + (still ? second : pacer.period()));
  }
  keyed = false;
  // The pace starts again after the wait: no key tests were made in it.
  waited += now() - t0;
  pacer.restart(now(), current);
}

void Host::State::printstats() {
  if (!settings.stats) return;
  const double secs = std::max(1e-9, double(now() - start) / 1e9);
  const double run = std::max(1e-9, secs - double(waited) / 1e9);
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  const double cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  std::fprintf(stderr,
               "lumivex-term: %.2f s, %lld key tests used (%.0f/s), %lld frames written (%.1f/s), %lld dropped while "
               "the terminal was behind, %.0f bytes a frame, %lld bytes in all; %d x %d cells, %s colours, "
               "synchronized updates %s; %.2f s of CPU (%.1f %%)\n",
               secs, static_cast<long long>(used()), double(used()) / run, static_cast<long long>(frames),
               double(frames) / secs, static_cast<long long>(dropped), frames ? double(bytes) / double(frames) : 0.0,
               static_cast<long long>(bytes), screen.cols(), screen.rows(), depthname(screen.depth()),
               sync ? "on" : "off", cpu, 100 * cpu / secs);
}

void Host::State::writescript() {
  if (settings.transcript.empty()) return;
  const std::string text = script.upto(sentmark, sentused);
  files::Newfile f;
  std::string err;
  if (!f.open(settings.transcript, err) || std::fwrite(text.data(), 1, text.size(), f.file()) != text.size() ||
      !f.close(err) || !f.place(settings.transcript, files::Mode::replace, err))
    std::fprintf(stderr, "lumivex-term: cannot write %s: %s\n", settings.transcript.c_str(),
                 err.empty() ? std::strerror(errno) : err.c_str());
}

// ---- The host object --------------------------------------------------------

Host::Host() = default;
Host::~Host() = default;

tty::Opened Host::open(const Settings& set, std::string& why) {
  std::setlocale(LC_CTYPE, "");
  const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  if (::pipe2(wakefd, O_NONBLOCK | O_CLOEXEC) != 0) {
    why = std::string("cannot make a pipe: ") + std::strerror(errno);
    return tty::Opened::failed;
  }
  // Every signal that would end the program ends it the usual way, the
  // terminal put back first; one ignored when it starts (nohup's SIGHUP, a
  // background job's SIGINT) stays ignored. A crash puts the terminal back
  // and then ends as it would have.
  struct sigaction sa{};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = onsignal;
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM}) {
    struct sigaction was{};
    if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
  sa.sa_handler = onresize;
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, nullptr);
  stack_t st{};
  st.ss_sp = altstack;
  st.ss_size = sizeof altstack;
  sigaltstack(&st, nullptr);
  sa.sa_handler = oncrash;
  sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS}) sigaction(sig, &sa, nullptr);

  const tty::Opened o = tty::open(why);
  if (o != tty::Opened::ok) return o;
  s_ = std::make_unique<State>(set, utf8);
  State& s = *s_;
  live = this;
  s.presenter.guard(set.guard);
  s.screen.limits(set.guard);
  s.typist = pace::Typist(set.display, 0);
  s.refit();
  // The terminal's answers, which tell whether it keeps synchronized
  // updates, come before its attributes; a terminal that does not answer
  // is waited for a quarter of a second. Keys typed meanwhile are kept.
  const std::int64_t until = now() + second / 4;
  while (!s.answered && now() < until) {
    s.service();
    pollfd p[2] = {{tty::in(), POLLIN, 0}, {wakefd[0], POLLIN, 0}};
    ::poll(p, 2, 10);
  }
  s.start = now();
  s.pacer.restart(s.start, s.current);
  return o;
}

void Host::end(int status) {
  if (s_) s_->writescript();
  tty::restore();
  if (s_) {
    if (s_->failed)
      std::fprintf(stderr, "lumivex-term: %s: %s\n", s_->failed, std::strerror(s_->failerr));
    s_->printstats();
  }
  std::fflush(stdout);
  std::exit(status);
}

}  // namespace term

namespace host {

void modeset(std::int16_t) {}

void refill() { term::live->state().refill(); }

void wait() { term::live->state().wait(); }

std::int32_t clock() {
  const auto t = static_cast<std::int32_t>(std::time(nullptr));
  term::live->state().script.start(t);  // the program reads it once, at its start
  return t;
}

// Everything that ends the program comes here (0 and Enter, Ctrl+C, a
// signal, the terminal failing) and ends it through the host's one end.
void quit(int status) {
  if (term::live) term::live->end(status);
  std::exit(status);
}

}  // namespace host
