// The window host of lumivex: shows the adapter model in an SDL2 window and
// feeds it the keyboard, at the speed of the machine the program was made for.
//
// The program's loops have no pacing, and every pass of a display or of the
// menu's drift makes exactly one key test. So the host counts speed in key
// tests a second: each frame grants the tests that have come due by the clock
// (vga::idle); when they are spent the next key test lands in refill(),
// which hands the frame over, takes the keys that came in, waits for the next
// frame and grants the next share. Between two frames nothing here runs.
//
// Two threads. The program's runs the driver and never touches SDL; the
// window thread owns everything SDL (window, renderer, events) and draws the
// latest frame the program handed over. Handing over is a copy of the index
// buffer and the palette, a few microseconds, so however slow the renderer,
// presenting costs the program almost nothing, also at max speed.
#include <SDL2/SDL.h>

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/host.h"
#include "platform/png.h"
#include "platform/sdlhost.h"
#include "platform/sdlpure.h"
#include "platform/vga.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int64_t maxcheck = 4096;  // key tests between clock checks at max speed

volatile std::sig_atomic_t signalled = 0;
void onsignal(int s) { signalled = s; }

// Settings, read before the program runs.
struct Settings {
  std::int64_t speed = 1000;  // key tests a second; 0 for as fast as possible
  bool windowed = false, stats = false;
  Settings() {
    if (const char* s = std::getenv("LUMIVEX_SPEED")) {
      const std::int64_t v = win::parsespeed(s);
      if (v < 0) {
        std::fprintf(stderr, "lumivex: LUMIVEX_SPEED must be a number from 1 to 1000000000 or max\n");
        std::exit(2);
      }
      speed = v;
    }
    auto on = [](const char* name) {
      const char* v = std::getenv(name);
      return v && *v && std::string(v) != "0";
    };
    windowed = on("LUMIVEX_WINDOW");
    stats = on("LUMIVEX_STATS");
    struct sigaction sa{};
    sa.sa_handler = onsignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
  }
} settings;

// What the two threads share; everything under m.
struct Shared {
  std::mutex m;
  std::condition_variable cv;            // the program waits here for keys or an end
  vga::Adapter frame;                    // the latest frame handed over
  std::uint64_t serial = 0;              // bumped with every frame handed over
  std::uint64_t shown = 0;               // serial of the frame last taken for drawing
  std::uint64_t drawn = 0;               // serial of the frame last drawn
  std::vector<std::uint16_t> inbox;      // keys typed, not yet in the keyboard buffer
  int ending = -1;                       // an exit status the window thread asks for
  bool ready = false, failed = false;    // the window is open / could not be opened
  bool stop = false;                     // the program asks the window thread to end
  int hz = 60;
  bool vsync = false;
} sh;

std::atomic<std::int64_t> speed{settings.speed};  // the window thread changes it (Ctrl+F11, F12)
std::thread winthread;
Uint32 wakeevent = 0;  // an SDL user event that wakes the window thread

// ---- The window thread ------------------------------------------------------

struct Window {
  SDL_Window* win = nullptr;
  SDL_Renderer* ren = nullptr;
  SDL_Texture* src = nullptr;  // the screen at its own size, through the palette
  SDL_Texture* mid = nullptr;  // the sharp first stage, an integer multiple
  int srcw = 0, srch = 0, midw = 0, midh = 0;
  // Without a GPU the host scales itself, straight to the final size, which
  // is several times cheaper than two scaling passes in SDL's software renderer.
  bool soft = false;
  SDL_Texture* out = nullptr;
  win::Rect outr{0, 0, 0, 0};
  int outsrcw = 0;
  win::Axis ax, ay;
  std::vector<std::uint32_t> rgb = std::vector<std::uint32_t>(vga::maxw * vga::maxh);
  int winw = 960, winh = 720;  // the size of the window when not full screen
  bool hidden = false, redraw = true;
  std::int64_t titled = -1;    // the speed the title shows
  Clock::time_point noteuntil;
  std::string note;
  vga::Adapter shown;          // the frame being drawn, copied out of sh.frame
  // LUMIVEX_STATS
  std::atomic<double> presenting{0};  // seconds drawing and presenting (read by the program's side)
  std::atomic<long> presents{0};
} w;

std::string title() {
  const std::int64_t s = speed.load();
  std::string t = "lumivex - ";
  t += s ? std::to_string(s) + " passes/s" : std::string("max speed");
  if (!w.note.empty() && Clock::now() < w.noteuntil) t += " - " + w.note;
  return t;
}

void settitle() {
  w.titled = speed.load();
  if (w.win) SDL_SetWindowTitle(w.win, title().c_str());
}

// SDL falls back on its offscreen driver when no display is there, which
// would run the program in a window nobody can see. Unless a driver is asked
// for by name, only drivers that reach a real display are tried, and the
// failure of the first of them is the reason given.
bool initvideo(std::string& reason) {
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (asked && *asked) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    reason = SDL_GetError();
    return false;
  }
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const std::string name = SDL_GetVideoDriver(i);
    if (name == "offscreen" || name == "dummy" || name == "evdev") continue;
    // Without a runtime folder Wayland cannot be there, and its library
    // would say so on standard error in words of its own.
    if (name == "wayland" && !std::getenv("XDG_RUNTIME_DIR")) continue;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, name.c_str());
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    if (reason.empty()) reason = SDL_GetError();
  }
  if (reason.empty()) reason = "no video driver";
  return false;
}

// Whether an OpenGL renderer is one that the CPU draws.
bool softgl(SDL_Renderer* r) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(r, &info) != 0 || std::string(info.name).rfind("opengl", 0) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned);
  auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* name = get ? get(0x1F01) : nullptr;  // GL_RENDERER
  if (!name) return false;
  const std::string n(reinterpret_cast<const char*>(name));
  return n.find("llvmpipe") != std::string::npos || n.find("softpipe") != std::string::npos ||
         n.find("Software") != std::string::npos;
}

bool openwindow(std::string& reason) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  if (!initvideo(reason)) return false;
  wakeevent = SDL_RegisterEvents(1);
  int ww = 960, wh = 720, x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
  SDL_DisplayMode dm;
  if (SDL_GetDesktopDisplayMode(0, &dm) == 0) {
    // the largest multiple of 320 x 240 that leaves room on the desktop
    for (int k = 6; k >= 1; --k)
      if (k * 320 <= dm.w * 9 / 10 && k * 240 <= dm.h * 9 / 10) {
        ww = k * 320;
        wh = k * 240;
        break;
      }
  }
  w.winw = ww;
  w.winh = wh;
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (!settings.windowed) {
    // Full screen over the whole desktop; made that size from the start, so
    // that it covers the screen even where no window manager acts on the
    // full-screen request.
    flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (SDL_GetDesktopDisplayMode(0, &dm) == 0) {
      ww = dm.w;
      wh = dm.h;
      x = y = 0;
    }
  }
  w.win = SDL_CreateWindow(title().c_str(), x, y, ww, wh, flags);
  if (!w.win) {
    reason = SDL_GetError();
    return false;
  }
  w.titled = speed.load();
  const char* drv = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);  // SDL_RENDER_DRIVER
  const bool soft = (drv && (std::string(drv) == "dummy" || std::string(drv) == "offscreen")) ||
                    (asked && std::string(asked) == "software");
  if (!soft) w.ren = SDL_CreateRenderer(w.win, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (w.ren && softgl(w.ren)) {
    // OpenGL drawn by the CPU (llvmpipe and the like, in virtual machines and
    // virtual displays) costs more than the host's own software path.
    SDL_DestroyRenderer(w.ren);
    w.ren = nullptr;
  }
  if (!w.ren) {
    // The software renderer's window surface goes straight to the display,
    // not through an accelerated renderer of SDL's own.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    w.ren = SDL_CreateRenderer(w.win, -1, SDL_RENDERER_SOFTWARE);
  }
  if (!w.ren) {
    reason = SDL_GetError();
    return false;
  }
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(w.ren, &info);
  w.soft = info.flags & SDL_RENDERER_SOFTWARE;
  const int d = SDL_GetWindowDisplayIndex(w.win);
  std::lock_guard lk(sh.m);
  sh.vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) && !(info.flags & SDL_RENDERER_SOFTWARE);
  sh.hz = (SDL_GetCurrentDisplayMode(d < 0 ? 0 : d, &dm) == 0 && dm.refresh_rate > 0) ? dm.refresh_rate : 60;
  if (settings.stats) std::fprintf(stderr, "lumivex: renderer %s, video driver %s\n", info.name, drv ? drv : "?");
  SDL_StartTextInput();
  return true;
}

void closewindow() {
  if (w.out) SDL_DestroyTexture(w.out);
  w.out = nullptr;
  w.outr = {0, 0, 0, 0};
  if (w.mid) SDL_DestroyTexture(w.mid);
  if (w.src) SDL_DestroyTexture(w.src);
  if (w.ren) SDL_DestroyRenderer(w.ren);
  if (w.win) SDL_DestroyWindow(w.win);
  w.mid = w.src = nullptr;
  w.ren = nullptr;
  w.win = nullptr;
  w.srcw = w.midw = 0;
  SDL_Quit();
}

// The textures for the current mode and output size.
void fittextures(const vga::Adapter& a, const win::Rect& r) {
  if (a.w != w.srcw || a.h != w.srch || !w.src) {
    if (w.src) SDL_DestroyTexture(w.src);
    w.src = SDL_CreateTexture(w.ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, a.w, a.h);
    SDL_SetTextureScaleMode(w.src, SDL_ScaleModeNearest);
    w.srcw = a.w;
    w.srch = a.h;
    w.midw = 0;
  }
  const win::Factors k = win::sharp(a.w, a.h, r);
  if (k.kx * a.w != w.midw || k.ky * a.h != w.midh || !w.mid) {
    if (w.mid) SDL_DestroyTexture(w.mid);
    w.midw = k.kx * a.w;
    w.midh = k.ky * a.h;
    w.mid = SDL_CreateTexture(w.ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w.midw, w.midh);
    if (w.mid) SDL_SetTextureScaleMode(w.mid, SDL_ScaleModeLinear);
  }
}

// Without a GPU: the host's own sharp scale, straight into a texture of the
// final size, copied to the window one to one.
void drawsoft(const vga::Adapter& a, const win::Rect& r) {
  if (!w.out || !(w.outr == r) || w.outsrcw != a.w) {
    if (w.out) SDL_DestroyTexture(w.out);
    w.out = SDL_CreateTexture(w.ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, r.w, r.h);
    const win::Factors k = win::sharp(a.w, a.h, r);
    w.ax = win::axis(a.w, k.kx, r.w);
    w.ay = win::axis(a.h, k.ky, r.h);
    w.outr = r;
    w.outsrcw = a.w;
  }
  void* px;
  int pitch;
  if (w.out && SDL_LockTexture(w.out, nullptr, &px, &pitch) == 0) {
    win::sharpscale(a, w.ax, w.ay, w.rgb.data(), px, pitch);
    SDL_UnlockTexture(w.out);
  }
  const SDL_Rect dst{r.x, r.y, r.w, r.h};
  SDL_RenderClear(w.ren);
  SDL_RenderCopy(w.ren, w.out, nullptr, &dst);
}

// With a GPU: the palette into a texture of the screen's size, then
// nearest-neighbour to an integer multiple, linear to the final 4:3 size.
void drawgpu(const vga::Adapter& a, const win::Rect& r) {
  fittextures(a, r);
  void* pixels;
  int pitch;
  if (w.src && SDL_LockTexture(w.src, nullptr, &pixels, &pitch) == 0) {
    win::convert(a, pixels, pitch);
    SDL_UnlockTexture(w.src);
  }
  const SDL_Rect dst{r.x, r.y, r.w, r.h};
  if (w.mid && SDL_SetRenderTarget(w.ren, w.mid) == 0) {
    SDL_RenderCopy(w.ren, w.src, nullptr, nullptr);
    SDL_SetRenderTarget(w.ren, nullptr);
    SDL_RenderClear(w.ren);
    SDL_RenderCopy(w.ren, w.mid, nullptr, &dst);
  } else {
    SDL_RenderClear(w.ren);
    SDL_RenderCopy(w.ren, w.src, nullptr, &dst);
  }
}

// The frame last taken, shown in the window as a 4:3 picture with black bars.
void draw() {
  const vga::Adapter& a = w.shown;
  if (!w.win || w.hidden || a.w == 0) return;
  const auto t0 = Clock::now();
  int ow, oh;
  SDL_GetRendererOutputSize(w.ren, &ow, &oh);
  const win::Rect r = win::fit(ow, oh);
  SDL_SetRenderDrawColor(w.ren, 0, 0, 0, 255);
  if (w.soft && r.w > 0 && r.h > 0)
    drawsoft(a, r);
  else
    drawgpu(a, r);
  SDL_RenderPresent(w.ren);
  w.presenting.store(w.presenting.load() + std::chrono::duration<double>(Clock::now() - t0).count());
  ++w.presents;
}

void screenshot() {
  char name[64];
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  std::strftime(name, sizeof name, "lumivex-%Y%m%d-%H%M%S.png", &tm);
  std::string err;
  std::error_code ec;
  const std::string full = (std::filesystem::current_path(ec) / name).string();
  if (snap::writepng(full.c_str(), w.shown, err)) {
    std::fprintf(stderr, "lumivex: screenshot %s\n", full.c_str());
    w.note = std::string("saved ") + name;
  } else {
    std::fprintf(stderr, "lumivex: cannot write %s: %s\n", full.c_str(), err.c_str());
    w.note = "screenshot failed";
  }
  w.noteuntil = Clock::now() + std::chrono::seconds(3);
  settitle();
}

void end(int status) {
  std::lock_guard lk(sh.m);
  if (sh.ending < 0) sh.ending = status;
  sh.cv.notify_all();
}

void key(int k) {
  if (k < 0) return;
  std::lock_guard lk(sh.m);
  sh.inbox.push_back(static_cast<std::uint16_t>(k));
  sh.cv.notify_all();
}

// One event: keys to the program, host keys acted on, window changes.
void handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT: end(0); return;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: end(0); return;
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_MINIMIZED: w.hidden = true; return;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED: w.hidden = false; w.redraw = true; return;
        default: w.redraw = true; return;  // exposed, resized, moved: draw again
      }
    case SDL_TEXTINPUT: key(win::textkey(e.text.text)); return;
    case SDL_KEYDOWN: {
      const auto sym = e.key.keysym.sym;
      const auto mod = e.key.keysym.mod;
      const win::Hostkey hk = win::hostkey(sym, mod);
      if (hk == win::Hostkey::none) {
        key(win::pckey(sym, mod));
        return;
      }
      if (hk == win::Hostkey::brk) {  // Ctrl+Break acts at once, as the BIOS does
        end(130);
        return;
      }
      if (e.key.repeat) return;  // host keys act once a press
      switch (hk) {
        case win::Hostkey::fullscreen:
          if (SDL_GetWindowFlags(w.win) & SDL_WINDOW_FULLSCREEN_DESKTOP) {
            SDL_SetWindowFullscreen(w.win, 0);
            SDL_SetWindowSize(w.win, w.winw, w.winh);
            SDL_SetWindowPosition(w.win, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
          } else {
            SDL_GetWindowSize(w.win, &w.winw, &w.winh);
            // made the desktop's size first, as at the start, for screens
            // where no window manager acts on the full-screen request
            SDL_DisplayMode dm;
            if (SDL_GetDesktopDisplayMode(0, &dm) == 0) {
              SDL_SetWindowPosition(w.win, 0, 0);
              SDL_SetWindowSize(w.win, dm.w, dm.h);
            }
            SDL_SetWindowFullscreen(w.win, SDL_WINDOW_FULLSCREEN_DESKTOP);
          }
          w.redraw = true;
          return;
        case win::Hostkey::slower:
          if (speed) speed = win::halve(speed);
          return;
        case win::Hostkey::faster:
          if (speed) speed = win::twice(speed);
          return;
        case win::Hostkey::screenshot: screenshot(); return;
        default: return;
      }
    }
    default: return;
  }
}

void windowthread() {
  std::string reason;
  const bool ok = openwindow(reason);
  {
    std::lock_guard lk(sh.m);
    sh.ready = ok;
    sh.failed = !ok;
    sh.cv.notify_all();
  }
  if (!ok) {
    std::fprintf(stderr, "lumivex: cannot open a window: %s\n", reason.c_str());
    closewindow();
    return;
  }
  for (;;) {
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, 250)) {
      handle(e);
      while (SDL_PollEvent(&e)) handle(e);
    }
    bool fresh = false;
    {
      std::lock_guard lk(sh.m);
      if (sh.stop) break;
      if (sh.serial != sh.shown) {
        // only the parts of a frame that are drawn are copied
        w.shown.mode = sh.frame.mode;
        w.shown.w = sh.frame.w;
        w.shown.h = sh.frame.h;
        w.shown.ncolors = sh.frame.ncolors;
        std::memcpy(w.shown.px, sh.frame.px, static_cast<std::size_t>(sh.frame.w * sh.frame.h));
        std::memcpy(w.shown.pal, sh.frame.pal, sizeof w.shown.pal);
        sh.shown = sh.serial;
        fresh = true;
      }
    }
    if (fresh || w.redraw) {
      w.redraw = false;
      draw();
      std::lock_guard lk(sh.m);
      sh.drawn = sh.shown;
    }
    if (w.titled != speed.load() || (!w.note.empty() && Clock::now() >= w.noteuntil)) {
      if (Clock::now() >= w.noteuntil) w.note.clear();
      settitle();
    }
  }
  closewindow();
}

// ---- The program's side -----------------------------------------------------

struct Pace {
  Clock::time_point start{}, epoch{}, next{};  // first window; current pace; next frame due
  std::int64_t given = 0;                      // key tests granted since epoch
  std::int64_t speed = -1;                     // the speed the pace is for
  std::int64_t granted = 0;                    // all key tests granted
  double handing = 0;                          // seconds spent handing frames over
  long frames = 0;
} p;

Clock::duration period() { return std::chrono::nanoseconds(1000000000LL / sh.hz); }

// The keys typed since, into the keyboard buffer (a full buffer drops the
// rest, as the keyboard does). Called with sh.m held.
void takekeys() {
  for (auto k : sh.inbox) vga::a.keys.push(k);
  sh.inbox.clear();
}

// Hands the adapter's frame to the window thread and takes the keys that came
// in; ends the program if the window thread or a signal says so.
void handover() {
  const auto t0 = Clock::now();
  if (signalled) host::quit(128 + signalled);
  const vga::Adapter& a = vga::a;
  int status = -1;
  {
    std::lock_guard lk(sh.m);
    sh.frame.mode = a.mode;
    sh.frame.w = a.w;
    sh.frame.h = a.h;
    sh.frame.ncolors = a.ncolors;
    std::memcpy(sh.frame.px, a.px, static_cast<std::size_t>(a.w * a.h));
    std::memcpy(sh.frame.pal, a.pal, sizeof a.pal);
    ++sh.serial;
    takekeys();
    status = sh.ending;
  }
  if (status >= 0) host::quit(status);
  if (winthread.joinable()) {
    SDL_Event e{};
    e.type = wakeevent;
    SDL_PushEvent(&e);
  }
  p.handing += std::chrono::duration<double>(Clock::now() - t0).count();
  ++p.frames;
}

void restart(Clock::time_point now) {
  p.epoch = p.next = now;
  p.given = 0;
  p.speed = speed.load();
}

void printstats() {
  if (!settings.stats || p.start == Clock::time_point{}) return;
  const double secs = std::chrono::duration<double>(Clock::now() - p.start).count();
  const std::int64_t tests = p.granted - vga::idle;
  std::fprintf(stderr,
               "lumivex: %.2f s, %lld key tests granted and used (%.0f/s), %ld frames handed over (%.1f/s), "
               "%.2f%% of the program's time handing them over; the window thread presented %ld, "
               "%.1f%% of its time; vsync %s, %d Hz\n",
               secs, static_cast<long long>(tests), double(tests) / secs, p.frames, double(p.frames) / secs,
               100.0 * p.handing / secs, w.presents.load(), 100.0 * w.presenting.load() / secs, sh.vsync ? "on" : "off", sh.hz);
}

void stopwindow() {
  if (!winthread.joinable()) return;
  {
    std::lock_guard lk(sh.m);
    sh.stop = true;
  }
  SDL_Event e{};
  e.type = wakeevent;
  SDL_PushEvent(&e);
  winthread.join();
  std::lock_guard lk(sh.m);
  sh.stop = sh.ready = sh.failed = false;
}

// A window thread still running when the process ends is stopped first.
struct Joiner {
  ~Joiner() { stopwindow(); }
} joiner;

}  // namespace

double win::drawing() {
  const long n = w.presents.load();
  return n ? w.presenting.load() / double(n) : 0.0;
}

void win::present() {
  // Hands the frame over and waits until the window thread has drawn it.
  handover();
  std::unique_lock lk(sh.m);
  const std::uint64_t want = sh.serial;
  while (sh.drawn < want) {
    lk.unlock();
    std::this_thread::sleep_for(std::chrono::microseconds(20));
    lk.lock();
  }
}

double win::presenting() {
  const double secs = std::chrono::duration<double>(Clock::now() - p.start).count();
  return secs > 0 ? p.handing / secs : 0.0;
}

namespace host {

void modeset(std::int16_t mode) {
  if (mode == vga::startup) {
    stopwindow();
    printstats();
    return;
  }
  if (winthread.joinable()) return;
  winthread = std::thread(windowthread);
  std::unique_lock lk(sh.m);
  sh.cv.wait(lk, [] { return sh.ready || sh.failed; });
  if (sh.failed) {
    lk.unlock();
    winthread.join();
    std::exit(1);
  }
  lk.unlock();
  const auto now = Clock::now();
  if (p.start == Clock::time_point{}) p.start = now;
  restart(now);
}

void refill() {
  const auto now = Clock::now();
  if (speed.load() != p.speed) restart(now);
  if (p.speed == 0) {  // as fast as possible: hand a frame over when one is due
    if (now >= p.next) {
      handover();
      p.next = now + period();
    }
    if (vga::a.keys.n) return;  // no idle tests while a key is waiting
    vga::idle = maxcheck;
    p.granted += maxcheck;
    return;
  }
  handover();
  // Wait for the next frame, then grant the tests due by the clock; none yet
  // (speeds below the refresh rate) brings the next key test straight back
  // here a frame later. After a stall of more than a few frames the pace
  // starts afresh instead of catching up.
  p.next += period();
  if (Clock::now() > p.next + 4 * period()) p.next = Clock::now();
  std::this_thread::sleep_until(p.next);
  const auto t = Clock::now();
  const auto ticks = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(t - p.epoch).count());
  std::int64_t grant = win::due(ticks, 1000000000u, p.speed) - p.given;
  if (grant > 4 * (p.speed / sh.hz + 1)) {
    restart(t);
    grant = win::due(static_cast<std::uint64_t>(1000000000LL / sh.hz), 1000000000u, p.speed);
  }
  if (vga::a.keys.n) return;  // the key is seen first; the tests stay due for later
  p.given += grant;
  p.granted += grant;
  vga::idle = grant;
}

void wait() {
  p.granted -= vga::idle;  // dropped, not used
  vga::idle = 0;
  handover();  // the screen as it is, echo and all
  std::unique_lock lk(sh.m);
  while (!vga::a.keys.n) {
    sh.cv.wait_for(lk, std::chrono::milliseconds(100), [] { return !sh.inbox.empty() || sh.ending >= 0; });
    if (signalled || sh.ending >= 0) {
      lk.unlock();
      handover();  // ends the program
      lk.lock();
    }
    takekeys();
  }
  lk.unlock();
  // The pace starts again after the wait: no key tests were made in it.
  restart(Clock::now());
}

std::int32_t clock() { return static_cast<std::int32_t>(std::time(nullptr)); }

void quit(int status) {
  stopwindow();
  printstats();
  std::fflush(stdout);
  std::exit(status);
}

}  // namespace host
