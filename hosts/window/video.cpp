#include "hosts/window/video.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <filesystem>

#include <png.h>

#include "hosts/shared/files/newfile.h"
#include "hosts/shared/formats/snapshot.h"
#include "hosts/shared/pace/pacing.h"
#include "hosts/shared/streams/streams.h"
#include "hosts/window/hack.h"
#include "hosts/window/keys.h"
#include "hosts/window/record.h"
#include "hosts/window/exchange.h"
#include "hosts/window/folder.h"
#include "hosts/window/hint.h"
#include "hosts/window/xdisplay.h"
#include "hosts/window/xrows.h"
#include "machine/font.h"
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

// Lines of text in the console's font (below).
void textlayer(std::vector<std::uint32_t>& px, int& w, int& h, const char* text);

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
  std::string t = "lumivex - " + speedwords(speed);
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

void Video::notice(const std::string& text, bool intitle, bool held) {
  notice_ = text;
  note_ = intitle ? text : std::string();
  noteuntil_ = held ? Clock::time_point::max() : Clock::now() + std::chrono::seconds(2);
  if (noticetex_) SDL_DestroyTexture(noticetex_);
  noticetex_ = nullptr;
  noticepx_.clear();
  titled_ = -2;  // the title is set anew at the next tick
  redraw = true;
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
  if (s.live() && s.hint) {  // the hint of the start, not for a screen saver
    const Hint h = starthint(s.first, s.guard);
    textlayer(hint_.px, hint_.w, hint_.h, h.text.c_str());
    hinttime_ = h.time;
  }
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

// The textures for the current mode and output size.
void Video::fittextures(const Rect& r) {
  const vga::Frame& f = shown_;
  if (!src_) {  // the screen grid, whatever the mode
    src_ = SDL_CreateTexture(ren_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, flash::gridw, flash::gridh);
    SDL_SetTextureScaleMode(src_, SDL_ScaleModeNearest);
    srcw_ = flash::gridw;
    srch_ = flash::gridh;
    midw_ = 0;
  }
  const Factors k = sharp(f.w, f.h, r);
  if (k.kx * f.w != midw_ || k.ky * f.h != midh_ || !mid_) {
    if (mid_) SDL_DestroyTexture(mid_);
    midw_ = k.kx * f.w;
    midh_ = k.ky * f.h;
    mid_ = SDL_CreateTexture(ren_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, midw_, midh_);
    if (mid_) SDL_SetTextureScaleMode(mid_, SDL_ScaleModeLinear);
  }
}

// Without a GPU: the host's own sharp scale, straight into the window's
// surface, then the notice over it. Only the picture goes to the display;
// the black bars beside it are drawn and sent again only when the window
// is new, resized or exposed.
void Video::drawsoft(SDL_Surface* s, const Rect& r) {
  const vga::Frame& f = shown_;
  if (s != surf_ || s->w != surfw_ || s->h != surfh_ || !(outr_ == r) || outsrcw_ != f.w || outsrch_ != f.h) {
    // the integer multiples of the mode's pixels, taken from the grid;
    // planned in place, so a switch between the menu and a display in the
    // same window allocates nothing
    const Factors k = sharp(f.w, f.h, r);
    axis(f.w, k.kx, r.w, flash::gridw, ax_);
    axis(f.h, k.ky, r.h, flash::gridh, ay_);
    sharp_.plan(flash::gridw, flash::gridh, ax_, ay_);
    surf_ = s;
    surfw_ = s->w;
    surfh_ = s->h;
    outr_ = r;
    outsrcw_ = f.w;
    outsrch_ = f.h;
    whole_ = true;
  }
  if (whole_) {
    const Uint32 black = SDL_MapRGB(s->format, 0, 0, 0);
    const SDL_Rect bars[] = {{0, 0, s->w, r.y}, {0, r.y + r.h, s->w, s->h - r.y - r.h},
                             {0, r.y, r.x, r.h}, {r.x + r.w, r.y, s->w - r.x - r.w, r.h}};
    SDL_FillRects(s, bars, 4, black);
  }
  int k = 1, nx = 0, ny = 0;
  const bool note = noticeimage();
  if (note) noticeplace(r, k, nx, ny);
  Layer* ls[nlayers];
  const int nl = layers(r, ls);
  // On X, the distinct rows alone, the server repeating them (xrows.h);
  // with something drawn over the picture, the whole picture as before.
  if (!note && nl == 0 && xrows_.ready()) {
    if (xrows_.draw(win_, sharp_, rgb_, r, whole_, s->w, s->h)) {
      whole_ = false;
      return;
    }
    if (xrows_.open(win_)) {  // the window was made anew, or the memory lost
      if (xrows_.draw(win_, sharp_, rgb_, r, true, s->w, s->h)) {
        whole_ = false;
        return;
      }
      xrows_.close();
    }
  }
  if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return;
  const SDL_PixelFormat* pf = s->format;
  auto* at = static_cast<std::uint8_t*>(s->pixels) + static_cast<std::ptrdiff_t>(r.y) * s->pitch + r.x * pf->BytesPerPixel;
  if (pf->BytesPerPixel == 4 && pf->Rmask == 0xFF0000u && pf->Gmask == 0xFF00u && pf->Bmask == 0xFFu) {
    sharp_(rgb_, at, s->pitch);
    if (note) overlay(noticepx_.data(), noticew_, noticeh_, k, at, s->pitch, nx - r.x, ny - r.y, r.w, r.h);
    for (int i = 0; i < nl; ++i)
      overlay(ls[i]->px.data(), ls[i]->w, ls[i]->h, ls[i]->k, at, s->pitch, ls[i]->x - r.x, ls[i]->y - r.y, r.w, r.h);
  } else {
    conv_.resize(static_cast<std::size_t>(r.w) * static_cast<std::size_t>(r.h));
    sharp_(rgb_, conv_.data(), r.w * 4);
    if (note) overlay(noticepx_.data(), noticew_, noticeh_, k, conv_.data(), r.w * 4, nx - r.x, ny - r.y, r.w, r.h);
    for (int i = 0; i < nl; ++i)
      overlay(ls[i]->px.data(), ls[i]->w, ls[i]->h, ls[i]->k, conv_.data(), r.w * 4, ls[i]->x - r.x, ls[i]->y - r.y,
              r.w, r.h);
    SDL_ConvertPixels(r.w, r.h, SDL_PIXELFORMAT_ARGB8888, conv_.data(), r.w * 4, pf->format, at, s->pitch);
  }
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  const SDL_Rect out = whole_ ? SDL_Rect{0, 0, s->w, s->h} : SDL_Rect{r.x, r.y, r.w, r.h};
  SDL_UpdateWindowSurfaceRects(win_, &out, 1);
  whole_ = false;
}

// With a GPU: the palette into a texture of the screen's size, then
// nearest-neighbour to an integer multiple, linear to the final 4:3 size.
void Video::drawgpu(const Rect& r) {
  fittextures(r);
  void* pixels;
  int pitch;
  if (src_ && SDL_LockTexture(src_, nullptr, &pixels, &pitch) == 0) {
    for (int y = 0; y < flash::gridh; ++y)
      std::memcpy(static_cast<std::uint8_t*>(pixels) + y * pitch, rgb_ + y * flash::gridw,
                  static_cast<std::size_t>(flash::gridw) * 4);
    SDL_UnlockTexture(src_);
  }
  const SDL_Rect dst{r.x, r.y, r.w, r.h};
  if (mid_ && SDL_SetRenderTarget(ren_, mid_) == 0) {
    SDL_RenderCopy(ren_, src_, nullptr, nullptr);
    SDL_SetRenderTarget(ren_, nullptr);
    SDL_RenderClear(ren_);
    SDL_RenderCopy(ren_, mid_, nullptr, &dst);
  } else {
    SDL_RenderClear(ren_);
    SDL_RenderCopy(ren_, src_, nullptr, &dst);
  }
}

void Video::draw() {
  if (!win_ || hidden || shown_.w == 0) return;
  const auto t0 = Clock::now();
  int ow = 0, oh = 0;
  SDL_Surface* s = nullptr;
  if (soft_) {
    s = SDL_GetWindowSurface(win_);
    if (!s) return;
    ow = s->w;
    oh = s->h;
  } else {
    SDL_GetRendererOutputSize(ren_, &ow, &oh);
  }
  const Rect r = fit(ow, oh);
  if (r.w <= 0 || r.h <= 0) return;
  rgb_ = presenter_.present(shown_, std::chrono::duration<double>(t0.time_since_epoch()).count());
  recorder_.frame(rgb_, flash::gridw, flash::gridh, t0);  // what is shown, when recording
  if (soft_) {
    drawsoft(s, r);
  } else {
    SDL_SetRenderDrawColor(ren_, 0, 0, 0, 255);
    drawgpu(r);
    drawnotice(r);
    Layer* ls[nlayers];
    for (int i = 0, n = layers(r, ls); i < n; ++i) drawlayer(*ls[i]);
    SDL_RenderPresent(ren_);
  }
  const double took = std::chrono::duration<double>(Clock::now() - t0).count();
  drawing.store(drawing.load() + took);
  drawtimes.add(static_cast<std::int64_t>(took * 1e9));
  ++draws;
}

bool Video::noticeimage() {
  if (notice_.empty()) return false;
  if (noticepx_.empty()) {
    // at most 100 columns: a longer notice (a file's whole path) keeps its
    // start and its end, the file's name, with ... between
    constexpr std::size_t most = 100;
    const std::string t =
        notice_.size() <= most ? notice_ : notice_.substr(0, 40) + "..." + notice_.substr(notice_.size() - (most - 43));
    const int cols = static_cast<int>(t.size());
    noticew_ = cols * 8 + 8;
    noticeh_ = 8 + 6;
    noticepx_.assign(static_cast<std::size_t>(noticew_ * noticeh_), 0xB0000000u);
    for (int c = 0; c < cols; ++c) {
      const std::uint8_t* g = font::glyph(static_cast<unsigned char>(t[static_cast<std::size_t>(c)]));
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          if (g[y] & (0x80 >> x)) noticepx_[static_cast<std::size_t>((y + 3) * noticew_ + 4 + c * 8 + x)] = 0xFFFFFFFFu;
    }
  }
  return true;
}

// A whole multiple of the font: a glyph a fortieth of the picture's height
// (one of the screen's text rows is a twenty-fifth), never wider than the
// picture.
void Video::noticeplace(const Rect& r, int& k, int& x, int& y) const {
  k = std::max(1, r.h / 320);
  while (k > 1 && noticew_ * k > r.w - 2 * k * 4) --k;
  x = r.x + 4 * k;
  y = r.y + 4 * k;
}

// The notice in the console's font, white on translucent black, at the
// picture's top left corner, over whatever the picture shows.
void Video::drawnotice(const Rect& r) {
  if (!noticeimage()) return;
  if (!noticetex_) {
    noticetex_ = SDL_CreateTexture(ren_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, noticew_, noticeh_);
    if (!noticetex_) return;
    SDL_UpdateTexture(noticetex_, nullptr, noticepx_.data(), noticew_ * 4);
    SDL_SetTextureBlendMode(noticetex_, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(noticetex_, SDL_ScaleModeNearest);
  }
  int k, x, y;
  noticeplace(r, k, x, y);
  const SDL_Rect dst{x, y, noticew_ * k, noticeh_ * k};
  SDL_RenderCopy(ren_, noticetex_, nullptr, &dst);
}

namespace {

// Lines of text in the console's font, white on translucent black, with a
// margin of half a glyph.
void textlayer(std::vector<std::uint32_t>& px, int& w, int& h, const char* text) {
  std::vector<std::string> lines(1);
  for (const char* c = text; *c; ++c) {
    if (*c == '\n') lines.emplace_back();
    else lines.back() += *c;
  }
  if (lines.back().empty()) lines.pop_back();
  std::size_t cols = 0;
  for (const auto& l : lines) cols = std::max(cols, l.size());
  constexpr int line = 10;  // a glyph and two rows between lines
  w = static_cast<int>(cols) * 8 + 8;
  h = static_cast<int>(lines.size()) * line + 6;
  px.assign(static_cast<std::size_t>(w * h), 0xD0000000u);
  for (std::size_t i = 0; i < lines.size(); ++i)
    for (std::size_t c = 0; c < lines[i].size(); ++c) {
      const std::uint8_t* g = font::glyph(static_cast<unsigned char>(lines[i][c]));
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          if (g[y] & (0x80 >> x))
            px[static_cast<std::size_t>((4 + static_cast<int>(i) * line + y) * w + 4 + static_cast<int>(c) * 8 + x)] =
                0xFFFFFFFFu;
    }
}

// The recording's marker: a red disc and REC, on translucent black.
void markerlayer(std::vector<std::uint32_t>& px, int& w, int& h) {
  textlayer(px, w, h, "   REC");
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const int dx = 2 * x - 7, dy = 2 * y - 7;
      if (dx * dx + dy * dy <= 64) px[static_cast<std::size_t>((3 + y) * w + 6 + x)] = 0xFFFF0000u;
    }
}

}  // namespace

int Video::layers(const Rect& r, Layer* shown[nlayers]) {
  int n = 0;
  if (help_) {
    Layer& l = helplayer_;
    if (l.px.empty()) textlayer(l.px, l.w, l.h, helptext);
    // as large as the notice's glyphs, smaller when it would not fit
    l.k = std::max(1, r.h / 320);
    while (l.k > 1 && (l.w * l.k > r.w || l.h * l.k > r.h)) --l.k;
    l.x = r.x + (r.w - l.w * l.k) / 2;
    l.y = r.y + std::max(0, (r.h - l.h * l.k) / 2);
    shown[n++] = &l;
  }
  if (recorder_.active()) {
    Layer& l = marker_;
    if (l.px.empty()) markerlayer(l.px, l.w, l.h);
    l.k = std::max(1, r.h / 320);
    l.x = r.x + r.w - (l.w + 4) * l.k;
    l.y = r.y + 4 * l.k;
    shown[n++] = &l;
  }
  if (hinttime_.count() > 0) {  // the hint of the start, its time counted from the first draw
    if (hintuntil_ == Clock::time_point{}) hintuntil_ = Clock::now() + hinttime_;
    Layer& l = hint_;
    l.k = std::max(1, r.h / 320);
    while (l.k > 1 && l.w * l.k > r.w) --l.k;
    l.x = r.x + (r.w - l.w * l.k) / 2;
    l.y = r.y + std::max(0, r.h - (l.h + 4) * l.k);
    shown[n++] = &l;
  }
  return n;
}

void Video::unhint() {
  if (hinttime_.count() == 0) return;
  hinttime_ = std::chrono::milliseconds(0);
  hintuntil_ = {};
  redraw = whole_ = true;
}

void Video::drawlayer(Layer& l) {
  if (!l.tex) {
    l.tex = SDL_CreateTexture(ren_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, l.w, l.h);
    if (!l.tex) return;
    SDL_UpdateTexture(l.tex, nullptr, l.px.data(), l.w * 4);
    SDL_SetTextureBlendMode(l.tex, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(l.tex, SDL_ScaleModeNearest);
  }
  const SDL_Rect dst{l.x, l.y, l.w * l.k, l.h * l.k};
  SDL_RenderCopy(ren_, l.tex, nullptr, &dst);
}

void Video::droplayers() {
  for (Layer* l : {&helplayer_, &marker_, &hint_}) {
    if (l->tex) SDL_DestroyTexture(l->tex);
    l->tex = nullptr;
  }
}

void Video::help(bool shown) {
  if (help_ == shown) return;
  help_ = shown;
  redraw = whole_ = true;
}

pointer::Keys Video::tap(int x, int y) const {
  if (!win_ || shown_.w == 0) return {};
  // The picture is placed in the output's pixels, which with a GPU on a
  // dense display are more than the window's coordinates.
  int ww = 0, wh = 0, ow = 0, oh = 0;
  SDL_GetWindowSize(win_, &ww, &wh);
  if (soft_) {
    ow = ww;
    oh = wh;
  } else {
    SDL_GetRendererOutputSize(ren_, &ow, &oh);
  }
  if (ww <= 0 || wh <= 0) return {};
  const int ox = static_cast<int>(static_cast<std::int64_t>(x) * ow / ww);
  const int oy = static_cast<int>(static_cast<std::int64_t>(y) * oh / wh);
  return pointer::tap(shown_.mode, shown_.w, shown_.h, fit(ow, oh), ox, oy);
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

void Video::screenshot(std::int64_t speed) {
  char stem[64];
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  std::strftime(stem, sizeof stem, "lumivex-%Y%m%d-%H%M%S", &tm);
  const std::filesystem::path dir = folder_;
  // The screen at 1280 x 960, its 4:3 in square pixels, so that any viewer
  // shows it in its shape; still indexed, the exact colours of the palette,
  // each pixel of the frame repeated (lumivex-replay's snap gives the frame
  // at its own size).
  constexpr int shotw = 1280, shoth = 960;
  // A new file every time, never over one that is there (nor through a link
  // planted under the name): a second shot in the same second gets -2, -3...
  std::string err, full = (dir / (std::string(stem) + ".png")).string();
  files::Newfile out;
  bool ok = makefolder(folder_, err) && out.open(full, err) && snapshot::write(out, shown_, err, shotw, shoth);
  const std::string name = !ok ? std::string() : files::firstfree(stem, ".png", [&](const std::string& n, std::string& e) {
    full = (dir / n).string();
    return out.place(full, files::Mode::create, e) ? 0 : out.failure();
  }, err);
  ok = ok && !name.empty();
  if (ok && transcript_) {
    // the run up to this frame beside it, under the same name: lumivex-replay
    // makes the same picture of it again, as NAME-again.png
    const std::string script = full.substr(0, full.size() - 4) + ".lvx";
    files::Newfile f;
    const std::string text = x_.shownscript() + "snap \"" + name.substr(0, name.size() - 4) + "-again.png\" " +
                             std::to_string(shotw) + "x" + std::to_string(shoth) + "\n";
    std::string why;
    if (!f.open(script, why) || std::fwrite(text.data(), 1, text.size(), f.file()) != text.size() ||
        !f.close(why) || !f.place(script, files::Mode::create, why)) {
      if (why.empty()) why = std::strerror(errno);
      std::fprintf(stderr, "lumivex: cannot write %s: %s\n", script.c_str(), why.c_str());
    } else {
      std::fprintf(stderr, "lumivex: the run up to it, %s\n", script.c_str());
    }
  }
  if (ok) {
    std::fprintf(stderr, "lumivex: screenshot %s\n", streams::printable(full).c_str());
    notice("saved " + full, true);
  } else {
    std::fprintf(stderr, "lumivex: cannot write %s: %s\n", streams::printable(full).c_str(),
                 streams::printable(err).c_str());
    notice("screenshot failed: " + err, true);
  }
  settitle(speed);
}

}  // namespace window
