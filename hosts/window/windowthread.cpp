// The window thread: it opens the window, then draws the latest frame the
// program handed over and acts on the window's events, until the program
// asks it to stop; on X11 it waits in poll() on its X connection and an
// eventfd, so the program's wake-up never goes through the X server.
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <mutex>

#include "hosts/window/state.h"

namespace window {

Host::State::~State() {
  if (thread.joinable()) {
    {
      std::lock_guard lk(exchange.lock);
      exchange.stop = true;
    }
    wake();
    thread.join();
  }
  if (wakefd >= 0) ::close(wakefd);
  unwatchdisplay(exchange);
}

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
  watchdisplay(exchange);  // before SDL opens the display, so that its calls come to them too
  const bool ok = video.open(settings, exchange.speed(), reason, hz, vsync);
  if (ok) {
    wakeevent = SDL_RegisterEvents(1);
    xfd = video.xfd();
    if (xfd >= 0) wakefd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  }
  {
    std::lock_guard lk(exchange.lock);
    exchange.ready = ok;
    exchange.failed = !ok;
    exchange.reason = reason;
    exchange.hz = hz;
    exchange.vsync = vsync;
    exchange.changed.notify_all();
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
      std::lock_guard lk(exchange.lock);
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
      std::lock_guard lk(exchange.lock);
      exchange.drawn = exchange.taken;
    }
    // While the flash guard holds pixels back it shows them a frame at a
    // time, unchanged frames too; else the window sleeps until an event.
    if (video.windowlost()) {  // a hack's window the server says is no more: nothing to draw into
      video.hidden = true;
      exchange.end(0);
    }
    timeout = video.tick(exchange.speed(), video.unsettled() ? 1000 / exchange.hz : 250);
    if (video.unsettled()) video.redraw = true;
  }
  video.close();
  std::lock_guard lk(exchange.lock);
  exchange.finished = true;
  exchange.changed.notify_all();
}


}  // namespace window
