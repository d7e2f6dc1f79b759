// Opening and closing the window (the video driver, the renderer or the
// window's own surface, a hack's window), full screen, and what the window
// keeps in step as time goes: the title, a notice's end, the cursor.
#include "hosts/window/video.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>

#include "hosts/shared/pace/pacing.h"
#include "hosts/window/exchange.h"
#include "hosts/window/hint.h"
#include "hosts/window/record.h"
#include "hosts/window/xdisplay.h"
#include "windowicon.h"

namespace window {

namespace {

// SDL falls back on its offscreen driver when no display is there, which
// would run the program in a window nobody can see. Unless a driver is asked
// for by name, only drivers that reach a real display are tried, and the
// failure of the first of them is the reason given.
bool initvideo(std::string& reason) {
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  auto fail = [&](const std::string& sdl) {
    reason = nowindow(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"), asked, sdl);
    return false;
  };
  if (asked && *asked) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    return fail(SDL_GetError());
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
  return fail(reason.empty() ? "no video driver" : reason);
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

// The window's icon, the one the desktop has (drawn by lumivex-replay, built
// in as a PNG). A window manager that shows none is no loss.
void seticon(SDL_Window* w) {
  png_image im{};
  im.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&im, windowicon::png, windowicon::size)) return;
  im.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> px(PNG_IMAGE_SIZE(im));
  if (!png_image_finish_read(&im, nullptr, px.data(), 0, nullptr)) {
    png_image_free(&im);
    return;
  }
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(px.data(), static_cast<int>(im.width), static_cast<int>(im.height),
                                                      32, static_cast<int>(im.width) * 4, SDL_PIXELFORMAT_RGBA32);
  if (!s) return;
  SDL_SetWindowIcon(w, s);
  SDL_FreeSurface(s);
}

}  // namespace

std::string Video::title(std::int64_t speed) const {
  std::string t = "lumivex - " + pace::speedwords(speed);
  if (!presenter_.guarded()) t += " - flash guard off";
  if (recorder_.active()) t += " - recording";
  if (x_.paused()) t += " - paused";
  if (!note_.empty()) t += " - " + note_;
  return t;
}

void Video::settitle(std::int64_t speed) {
  titled_ = speed;
  if (win_ && !hack_) SDL_SetWindowTitle(win_, title(speed).c_str());  // a hack's window has the framework's title
}


void Video::where(int& x, int& y) const {
  x = y = 0;
  if (win_) SDL_GetWindowPosition(win_, &x, &y);
}

void Video::mousemoved() {
  movedat_ = Clock::now();
  if (!cursor_ && !fullscreen() && !saver_) {
    SDL_ShowCursor(SDL_ENABLE);
    cursor_ = true;
  }
}

bool Video::fullscreen() const { return win_ && (SDL_GetWindowFlags(win_) & SDL_WINDOW_FULLSCREEN_DESKTOP); }

int Video::tick(std::int64_t speed, int limit) {
  recorder_.poll([this](const std::string& text, bool intitle) { notice(text, intitle); });  // a recording that has ended says so
  const auto now = Clock::now();
  auto until = [&](Clock::time_point t) {
    // a held notice's end is the clock's last moment: never past a day
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - now).count();
    return static_cast<int>(std::min<std::int64_t>(ms, 86400000)) + 1;
  };
  int wait = limit;
  if (!notice_.empty() || !note_.empty()) {
    if (now >= noteuntil_) {
      notice_.clear();
      note_.clear();
      titled_ = -2;
      redraw = true;  // the picture without the notice
    } else {
      wait = std::min(wait, until(noteuntil_));
    }
  }
  if (hintuntil_ != Clock::time_point{}) {
    if (now >= hintuntil_) unhint();
    else wait = std::min(wait, until(hintuntil_));
  }
  if (titled_ != speed) settitle(speed);
  if (hack_) return std::max(wait, 1);  // the cursor is the framework's
  // The cursor: never over a full screen; in a window, gone once the mouse
  // has rested over it for two seconds, back when it moves.
  constexpr auto rest = std::chrono::seconds(2);
  const bool hide = saver_ || fullscreen() || (now - movedat_ >= rest && (SDL_GetWindowFlags(win_) & SDL_WINDOW_MOUSE_FOCUS));
  if (hide == cursor_) {
    SDL_ShowCursor(hide ? SDL_DISABLE : SDL_ENABLE);
    cursor_ = !hide;
  }
  if (cursor_ && !fullscreen()) wait = std::min(wait, until(movedat_ + rest));
  return std::max(wait, 1);
}

// The renderer made, or else the window's own surface, straight to the
// display, not through an accelerated renderer of SDL's own; info names it.
bool Video::drawwith(SDL_RendererInfo& info, std::string& reason) {
  if (ren_) {
    SDL_GetRendererInfo(ren_, &info);
    return true;
  }
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (!SDL_GetWindowSurface(win_)) {
    reason = SDL_GetError();
    return false;
  }
  soft_ = true;
  info.name = xrows_.open(win_) ? "the window's surface, its rows repeated by the X server" : "the window's surface";
  return true;
}

bool Video::open(const Settings& s, std::int64_t speed, std::string& reason, int& hz, bool& vsync) {
  presenter_.guard(s.guard);
  transcript_ = s.transcript;
  hack_ = s.hack();
  saver_ = s.saver;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // SDL keeps the screen saver off while it runs; a screen saver must not
  // (as a hack it would hold off the very framework that started it, and
  // XScreenSaver's systemd helper ends hacks while anything inhibits it).
  if (hack_ || saver_) SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (hack_) return openhack(s, speed, reason, hz, vsync);
  if (!initvideo(reason)) return false;
  int ww = 960, wh = 720, x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
  SDL_DisplayMode dm;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
    const Rect r = place({usable.x, usable.y, usable.w, usable.h});
    x = r.x;
    y = r.y;
    ww = r.w;
    wh = r.h;
    if (s.winw > 0) {  // the size remembered, as much of it as the screen holds, in the middle
      ww = std::min(s.winw, usable.w);
      wh = std::min(s.winh, usable.h);
      x = usable.x + (usable.w - ww) / 2;
      y = usable.y + (usable.h - wh) / 2;
    }
  }
  winw_ = openw_ = ww;
  winh_ = openh_ = wh;
  // The saver leaves the pointer where it is: where it was before the window
  // came is where it is put back should anything have moved it, and what a
  // move that ends the saver is measured from.
  if (saver_) SDL_GetGlobalMouseState(&waker.x0, &waker.y0);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (!s.windowed || saver_) {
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
  win_ = SDL_CreateWindow(title(speed).c_str(), x, y, ww, wh, flags);
  if (!win_) {
    reason = SDL_GetError();
    return false;
  }
  seticon(win_);
  titled_ = speed;
  movedat_ = Clock::now();
  if (saver_) {
    SDL_ShowCursor(SDL_DISABLE);
    cursor_ = false;
    int px = 0, py = 0;
    SDL_GetGlobalMouseState(&px, &py);
    if (px != waker.x0 || py != waker.y0) SDL_WarpMouseGlobal(waker.x0, waker.y0);
  }
  if (s.live() && s.hint) hint(starthint(s.first, s.guard));  // the hint of the start, not for a screen saver
  const char* drv = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);  // SDL_RENDER_DRIVER
  // OpenGL drawn by the CPU (llvmpipe and the like, in virtual machines and
  // virtual displays) costs more than the host's own software path, and
  // loading it leaves tens of megabytes and a thread a core behind. On X11
  // the server says beforehand whether GL can be direct at all; elsewhere
  // the renderer is made and asked.
  const bool soft = (drv && (std::string(drv) == "dummy" || std::string(drv) == "offscreen")) ||
                    (asked && std::string(asked) == "software") || (onx11(win_) && !x11direct(win_));
  if (!soft) ren_ = SDL_CreateRenderer(win_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (ren_ && softgl(ren_)) {
    SDL_DestroyRenderer(ren_);
    ren_ = nullptr;
  }
  SDL_RendererInfo info{};
  if (!drawwith(info, reason)) return false;
  const int d = SDL_GetWindowDisplayIndex(win_);
  vsync = !soft_ && (info.flags & SDL_RENDERER_PRESENTVSYNC);
  hz = (SDL_GetCurrentDisplayMode(d < 0 ? 0 : d, &dm) == 0 && dm.refresh_rate > 0) ? dm.refresh_rate : 60;
  if (s.stats) std::fprintf(stderr, "lumivex: renderer %s, video driver %s\n", info.name, drv ? drv : "?");
  SDL_StartTextInput();
  return true;
}

// A hack: the X window it was given, through SDL_CreateWindowFrom. Nothing
// is asked of it but its size and exposures (hack.cpp); no title, no
// cursor, no text input, no full screen: the window and the input are the
// framework's. With direct rendering the window is taken for OpenGL and
// drawn through SDL's renderer (the context made for the window's own
// visual); otherwise, or if no renderer can be made for it, the host's own
// software path draws into it.
bool Video::openhack(const Settings& s, std::int64_t speed, std::string& reason, int& hz, bool& vsync) {
  (void)speed;
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (asked && *asked && std::string(asked) != "x11") {
    reason = std::string("SDL_VIDEODRIVER=") + asked + ": a hack draws into an X window, only on x11";
    return false;
  }
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    reason = nowindow(std::getenv("DISPLAY"), nullptr, nullptr, SDL_GetError());
    return false;
  }
  void* id = reinterpret_cast<void*>(static_cast<std::uintptr_t>(s.windowid));
  win_ = SDL_CreateWindowFrom(id);
  if (!win_) {
    reason = SDL_GetError();
    return false;
  }
  const char* render = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  if (!(render && std::string(render) == "software") && x11direct(win_)) {
    // taken again, this time for OpenGL: SDL makes the context for the visual
    // the window already has
    SDL_DestroyWindow(win_);  // a window SDL did not make is never destroyed, only let go
    SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "1");
    win_ = SDL_CreateWindowFrom(id);
    if (!win_) {
      reason = SDL_GetError();
      return false;
    }
    ren_ = SDL_CreateRenderer(win_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (ren_ && softgl(ren_)) {
      SDL_DestroyRenderer(ren_);
      ren_ = nullptr;
    }
  }
  foreign_.follow(win_);
  SDL_RendererInfo info{};
  if (!drawwith(info, reason)) return false;
  cursor_ = false;  // the framework's to show or hide
  SDL_DisplayMode dm;
  const int d = SDL_GetWindowDisplayIndex(win_);
  vsync = !soft_ && (info.flags & SDL_RENDERER_PRESENTVSYNC);
  hz = (SDL_GetCurrentDisplayMode(d < 0 ? 0 : d, &dm) == 0 && dm.refresh_rate > 0) ? dm.refresh_rate : 60;
  // A hack runs for hours in front of no one in particular: at most 30
  // frames a second (the pace of XScreenSaver's own hacks), which shows the
  // drift as smoothly and costs half as much as 60.
  hz = std::min(hz, hackhz);
  if (s.stats)
    std::fprintf(stderr, "lumivex: renderer %s, video driver x11, drawing into window 0x%lx\n", info.name, s.windowid);
  return true;
}

void Video::close() {
  if (win_ && !hack_) {
    left_.windowed = !fullscreen();
    if (left_.windowed) SDL_GetWindowSize(win_, &winw_, &winh_);
    left_.w = winw_;
    left_.h = winh_;
    left_.resized = winw_ != openw_ || winh_ != openh_;
  }
  xrows_.close();
  droplayers();
  if (noticetex_) SDL_DestroyTexture(noticetex_);
  noticetex_ = nullptr;
  surf_ = nullptr;
  outr_ = {0, 0, 0, 0};
  if (mid_) SDL_DestroyTexture(mid_);
  if (src_) SDL_DestroyTexture(src_);
  if (ren_) SDL_DestroyRenderer(ren_);
  if (win_) SDL_DestroyWindow(win_);
  mid_ = src_ = nullptr;
  ren_ = nullptr;
  win_ = nullptr;
  srcw_ = midw_ = 0;
  SDL_Quit();
}

int Video::xfd() const { return x11fd(win_); }

void Video::togglefullscreen() {
  if (hack_) return;
  if (SDL_GetWindowFlags(win_) & SDL_WINDOW_FULLSCREEN_DESKTOP) {
    SDL_SetWindowFullscreen(win_, 0);
    SDL_SetWindowSize(win_, winw_, winh_);
    SDL_SetWindowPosition(win_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  } else {
    SDL_GetWindowSize(win_, &winw_, &winh_);
    // made the desktop's size first, as at the start, for screens where no
    // window manager acts on the full-screen request
    SDL_DisplayMode dm;
    if (SDL_GetDesktopDisplayMode(0, &dm) == 0) {
      SDL_SetWindowPosition(win_, 0, 0);
      SDL_SetWindowSize(win_, dm.w, dm.h);
    }
    SDL_SetWindowFullscreen(win_, SDL_WINDOW_FULLSCREEN_DESKTOP);
  }
  redraw = true;
}

}  // namespace window
