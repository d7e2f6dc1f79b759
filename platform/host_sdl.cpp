// The window host of lumivex: shows the adapter model in an SDL2 window and
// feeds it the keyboard, at the speed of the machine the program was made for.
//
// The program's loops have no pacing, and every pass of a display or of the
// menu's drift makes exactly one key test. So the host counts speed in key
// tests a second: each frame grants the tests that have come due by the clock
// (vga::a.idle); when they are spent the next key test lands in refill(),
// which presents the frame, waits for the next one, reads events and grants
// the next share. Between two frames nothing here runs at all.
#include <SDL2/SDL.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/host.h"
#include "platform/png.h"
#include "platform/sdlhost.h"
#include "platform/sdlpure.h"
#include "platform/vga.h"

namespace {

constexpr std::int64_t maxcheck = 4096;  // key tests between clock checks at max speed

struct Host {
  std::int64_t speed = 1000;  // key tests a second; 0 for as fast as possible
  bool windowed = false;
  SDL_Window* win = nullptr;
  SDL_Renderer* ren = nullptr;
  SDL_Texture* src = nullptr;  // the screen at its own size, through the palette
  SDL_Texture* mid = nullptr;  // the sharp first stage, an integer multiple
  int srcw = 0, srch = 0, midw = 0, midh = 0;
  bool vsync = false;
  bool hidden = false;
  int hz = 60;
  std::uint64_t freq = 1, next = 0;  // performance counter: ticks a second, next frame due
  std::uint64_t epoch = 0;     // when the current pace began (counter ticks)
  std::int64_t given = 0;      // key tests granted since then
  std::uint64_t note = 0;      // until when the title shows a note
  std::string notetext;
  int winw = 960, winh = 720;  // the size of the window when not full screen
  // LUMIVEX_STATS: what the run measured, printed at the end
  bool stats = false;
  std::uint64_t start = 0, presenting = 0;  // counter ticks: first window, spent in present()
  std::int64_t granted = 0, presents = 0, fastpresents = 0;
  std::uint64_t lastpresent = 0;
} h;

volatile std::sig_atomic_t signalled = 0;
void onsignal(int s) { signalled = s; }

std::string title() {
  std::string t = "lumivex - ";
  t += h.speed ? std::to_string(h.speed) + " passes/s" : std::string("max speed");
  if (!h.notetext.empty() && SDL_GetPerformanceCounter() < h.note) t += " - " + h.notetext;
  return t;
}

void settitle() {
  if (h.win) SDL_SetWindowTitle(h.win, title().c_str());
}

// Settings are read before the program runs.
struct Settings {
  Settings() {
    if (const char* s = std::getenv("LUMIVEX_SPEED")) {
      const std::int64_t v = win::parsespeed(s);
      if (v < 0) {
        std::fprintf(stderr, "lumivex: LUMIVEX_SPEED must be a number from 1 to 1000000000 or max\n");
        std::exit(2);
      }
      h.speed = v;
    }
    const char* st = std::getenv("LUMIVEX_STATS");
    h.stats = st && *st && std::string(st) != "0";
    const char* w = std::getenv("LUMIVEX_WINDOW");
    h.windowed = w && *w && std::string(w) != "0";
  }
} settings;

void closewindow() {
  if (h.mid) SDL_DestroyTexture(h.mid);
  if (h.src) SDL_DestroyTexture(h.src);
  if (h.ren) SDL_DestroyRenderer(h.ren);
  if (h.win) SDL_DestroyWindow(h.win);
  h.mid = h.src = nullptr;
  h.ren = nullptr;
  h.win = nullptr;
  h.srcw = h.midw = 0;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "lumivex: cannot open a window: %s\n", what);
  closewindow();
  SDL_Quit();
  std::exit(1);
}

void makerenderer() {
  const char* drv = SDL_GetCurrentVideoDriver();
  const bool soft = drv && (std::string(drv) == "dummy" || std::string(drv) == "offscreen");
  if (!soft) {
    // At max speed presenting must not wait for the display: no vsync then.
    const Uint32 flags = SDL_RENDERER_ACCELERATED | (h.speed ? SDL_RENDERER_PRESENTVSYNC : 0);
    h.ren = SDL_CreateRenderer(h.win, -1, flags);
  }
  if (!h.ren) h.ren = SDL_CreateRenderer(h.win, -1, SDL_RENDERER_SOFTWARE);
  if (!h.ren) fail(SDL_GetError());
  SDL_RendererInfo info{};
  h.vsync = SDL_GetRendererInfo(h.ren, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC) &&
            !(info.flags & SDL_RENDERER_SOFTWARE);
  if (h.stats) std::fprintf(stderr, "lumivex: renderer %s, video driver %s\n", info.name, drv ? drv : "?");
  SDL_DisplayMode dm;
  const int d = SDL_GetWindowDisplayIndex(h.win);
  h.hz = (SDL_GetCurrentDisplayMode(d < 0 ? 0 : d, &dm) == 0 && dm.refresh_rate > 0) ? dm.refresh_rate : 60;
}

// SDL falls back on its offscreen driver when no display is there, which
// would run the program in a window nobody can see. Unless a driver is asked
// for by name, only drivers that reach a real display are tried, and the
// failure of the first of them is the reason given.
void initvideo() {
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (asked && *asked) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) fail(SDL_GetError());
    return;
  }
  std::string reason;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const std::string name = SDL_GetVideoDriver(i);
    if (name == "offscreen" || name == "dummy" || name == "evdev") continue;
    // Without a runtime folder Wayland cannot be there, and its library
    // would say so on standard error in words of its own.
    if (name == "wayland" && !std::getenv("XDG_RUNTIME_DIR")) continue;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, name.c_str());
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return;
    if (reason.empty()) reason = SDL_GetError();
  }
  fail(reason.empty() ? "no video driver" : reason.c_str());
}

void openwindow() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  initvideo();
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
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  h.winw = ww;
  h.winh = wh;
  if (!h.windowed) {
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
  h.win = SDL_CreateWindow(title().c_str(), x, y, ww, wh, flags);
  if (!h.win) fail(SDL_GetError());
  makerenderer();
  SDL_StartTextInput();
  h.freq = SDL_GetPerformanceFrequency();
  h.next = SDL_GetPerformanceCounter();
  if (!h.start) h.start = h.next;
  h.epoch = h.next;
  h.given = 0;
}

void printstats() {
  if (!h.stats || !h.start) return;
  const double secs = double(SDL_GetPerformanceCounter() - h.start) / double(h.freq);
  const std::int64_t tests = h.granted - vga::a.idle;
  std::fprintf(stderr,
               "lumivex: %.2f s, %lld key tests granted and used (%.0f/s), %lld frames presented "
               "(%.1f/s), %.1f%% of the time presenting, vsync %s, %d Hz\n",
               secs, static_cast<long long>(tests), double(tests) / secs, static_cast<long long>(h.presents),
               double(h.presents) / secs, 100.0 * double(h.presenting) / double(h.freq) / secs,
               h.vsync ? "on" : "off", h.hz);
}

// The textures for the current mode and output size.
void fittextures(const win::Rect& r) {
  const vga::Adapter& a = vga::a;
  if (a.w != h.srcw || a.h != h.srch || !h.src) {
    if (h.src) SDL_DestroyTexture(h.src);
    h.src = SDL_CreateTexture(h.ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, a.w, a.h);
    SDL_SetTextureScaleMode(h.src, SDL_ScaleModeNearest);
    h.srcw = a.w;
    h.srch = a.h;
    h.midw = 0;
  }
  const win::Factors k = win::sharp(a.w, a.h, r);
  if (k.kx * a.w != h.midw || k.ky * a.h != h.midh || !h.mid) {
    if (h.mid) SDL_DestroyTexture(h.mid);
    h.midw = k.kx * a.w;
    h.midh = k.ky * a.h;
    h.mid = SDL_CreateTexture(h.ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, h.midw, h.midh);
    if (h.mid) SDL_SetTextureScaleMode(h.mid, SDL_ScaleModeLinear);
  }
}

}  // namespace

// The index buffer through the palette into the texture, then to the window:
// nearest-neighbour to an integer multiple, linear to the final 4:3 size.
void win::present() {
  if (!h.win || h.hidden || vga::a.w == 0) return;
  const std::uint64_t t0 = SDL_GetPerformanceCounter();
  int ow, oh;
  SDL_GetRendererOutputSize(h.ren, &ow, &oh);
  const win::Rect r = win::fit(ow, oh);
  fittextures(r);
  void* pixels;
  int pitch;
  if (h.src && SDL_LockTexture(h.src, nullptr, &pixels, &pitch) == 0) {
    win::convert(vga::a, pixels, pitch);
    SDL_UnlockTexture(h.src);
  }
  SDL_SetRenderDrawColor(h.ren, 0, 0, 0, 255);
  SDL_Rect dst{r.x, r.y, r.w, r.h};
  if (h.mid && SDL_SetRenderTarget(h.ren, h.mid) == 0) {
    SDL_RenderCopy(h.ren, h.src, nullptr, nullptr);
    SDL_SetRenderTarget(h.ren, nullptr);
    SDL_RenderClear(h.ren);
    SDL_RenderCopy(h.ren, h.mid, nullptr, &dst);
  } else {
    SDL_RenderClear(h.ren);
    SDL_RenderCopy(h.ren, h.src, nullptr, &dst);
  }
  SDL_RenderPresent(h.ren);
  const std::uint64_t t1 = SDL_GetPerformanceCounter();
  h.presenting += t1 - t0;
  ++h.presents;
  // Some displays accept vsync and then do not wait for it (virtual X
  // servers among them); after a run of presents well under a frame apart
  // the host paces by the clock instead.
  if (h.vsync) {
    const std::uint64_t period = h.freq / static_cast<std::uint64_t>(h.hz);
    h.fastpresents = (t1 - h.lastpresent < period / 2) ? h.fastpresents + 1 : 0;
    if (h.fastpresents > 30) {
      h.vsync = false;
      h.next = t1;
    }
  }
  h.lastpresent = t1;
}

double win::presenting() {
  const std::uint64_t now = SDL_GetPerformanceCounter();
  return h.start && now > h.start ? double(h.presenting) / double(now - h.start) : 0.0;
}

namespace {
using win::present;

void screenshot() {
  char name[64];
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  std::strftime(name, sizeof name, "lumivex-%Y%m%d-%H%M%S.png", &tm);
  std::string err;
  std::error_code ec;
  const std::string full = (std::filesystem::current_path(ec) / name).string();
  if (snap::writepng(full.c_str(), vga::a, err)) {
    std::fprintf(stderr, "lumivex: screenshot %s\n", full.c_str());
    h.notetext = std::string("saved ") + name;
  } else {
    std::fprintf(stderr, "lumivex: cannot write %s: %s\n", full.c_str(), err.c_str());
    h.notetext = "screenshot failed";
  }
  h.note = SDL_GetPerformanceCounter() + 3 * h.freq;
  settitle();
}

void setspeed(std::int64_t s) {
  h.speed = s;
  h.epoch = SDL_GetPerformanceCounter();
  h.given = 0;
  settitle();
}

// One event: keys to the keyboard buffer, host keys acted on, window changes.
// Returns true when the picture must be shown again.
bool handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      host::quit(0);
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: host::quit(0);
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_MINIMIZED: h.hidden = true; return false;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED: h.hidden = false; return true;
        default: return true;  // exposed, resized, moved: draw again
      }
    case SDL_TEXTINPUT: {
      const int k = win::textkey(e.text.text);
      if (k >= 0) vga::a.keys.push(static_cast<std::uint16_t>(k));
      return false;
    }
    case SDL_KEYDOWN: {
      const auto sym = e.key.keysym.sym;
      const auto mod = e.key.keysym.mod;
      switch (win::hostkey(sym, mod)) {
        case win::Hostkey::none: break;
        case win::Hostkey::brk: host::quit(130);  // Ctrl+Break acts at once, as the BIOS does
        default:
          if (e.key.repeat) return false;
          switch (win::hostkey(sym, mod)) {
            case win::Hostkey::fullscreen: {
              if (SDL_GetWindowFlags(h.win) & SDL_WINDOW_FULLSCREEN_DESKTOP) {
                SDL_SetWindowFullscreen(h.win, 0);
                SDL_SetWindowSize(h.win, h.winw, h.winh);
                SDL_SetWindowPosition(h.win, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
              } else {
                SDL_GetWindowSize(h.win, &h.winw, &h.winh);
                SDL_SetWindowFullscreen(h.win, SDL_WINDOW_FULLSCREEN_DESKTOP);
              }
              return true;
            }
            case win::Hostkey::slower: if (h.speed) setspeed(win::halve(h.speed)); return false;
            case win::Hostkey::faster: if (h.speed) setspeed(win::twice(h.speed)); return false;
            case win::Hostkey::screenshot: screenshot(); return false;
            default: return false;
          }
      }
      const int k = win::pckey(sym, mod);
      if (k >= 0) vga::a.keys.push(static_cast<std::uint16_t>(k));
      return false;
    }
    default:
      return false;
  }
}

void pump() {
  if (signalled) host::quit(128 + signalled);
  SDL_Event e;
  while (SDL_PollEvent(&e)) handle(e);
  if (!h.notetext.empty() && SDL_GetPerformanceCounter() >= h.note) {
    h.notetext.clear();
    settitle();
  }
}

void sleepuntil(std::uint64_t t) {
  for (;;) {
    const std::uint64_t now = SDL_GetPerformanceCounter();
    if (now >= t) return;
    const std::uint64_t ms = (t - now) * 1000 / h.freq;
    if (ms > 1) SDL_Delay(static_cast<Uint32>(ms - 1));
    else if (ms == 0 && (t - now) * 1000000 / h.freq < 200) return;  // close enough
  }
}

struct Signals {
  Signals() {
    struct sigaction sa{};
    sa.sa_handler = onsignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
  }
} signals;

}  // namespace

namespace host {

void modeset(std::int16_t mode) {
  if (mode == vga::startup) {
    printstats();
    if (h.win) closewindow();
    return;
  }
  if (!h.win) openwindow();
}

void refill() {
  const std::uint64_t period = h.freq / static_cast<std::uint64_t>(h.hz);
  if (h.speed == 0) {  // as fast as possible: present when a frame is due
    const std::uint64_t now = SDL_GetPerformanceCounter();
    if (now >= h.next) {
      present();
      pump();
      h.next = now + period;
    }
    vga::a.idle = maxcheck;
    h.granted += maxcheck;
    return;
  }
  present();  // with vsync this waits for the display's next frame
  if (!h.vsync || h.hidden) {
    h.next += period;
    const std::uint64_t now = SDL_GetPerformanceCounter();
    if (now > h.next + 4 * period) h.next = now;  // far behind: start afresh
    sleepuntil(h.next);
  }
  pump();
  // The tests due by the clock; none yet (speeds below the refresh rate)
  // brings the next key test straight back here, a frame later. After a stall
  // of more than a few frames the pace starts afresh instead of catching up.
  const std::uint64_t now = SDL_GetPerformanceCounter();
  std::int64_t grant = win::due(now - h.epoch, h.freq, h.speed) - h.given;
  if (grant > 4 * (h.speed / h.hz + 1)) {
    h.epoch = now;
    h.given = 0;
    grant = win::due(period, h.freq, h.speed);
  }
  h.given += grant;
  vga::a.idle = grant;
  h.granted += grant;
}

void wait() {
  h.granted -= vga::a.idle;  // dropped, not used
  vga::a.idle = 0;
  present();
  while (!vga::a.keys.n) {
    if (signalled) quit(128 + signalled);
    SDL_Event e;
    // Sleep on the event queue; wake now and then to see a signal.
    if (SDL_WaitEventTimeout(&e, 100)) {
      bool again = handle(e);
      while (SDL_PollEvent(&e)) again |= handle(e);
      if (again) present();
    }
  }
  // The pace starts again after the wait: no key tests were made in it.
  h.next = h.epoch = SDL_GetPerformanceCounter();
  h.given = 0;
}

std::int32_t clock() { return static_cast<std::int32_t>(std::time(nullptr)); }

void quit(int status) {
  printstats();
  if (h.win) closewindow();
  SDL_Quit();
  std::fflush(stdout);
  std::exit(status);
}

}  // namespace host
