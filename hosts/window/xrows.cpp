/*
 * Puts the scaled picture into an X11 window through an image in shared memory, whose rows the
 * server copies to their places. open checks that the display, visual and pixel format suit and
 * keeps the display, window and graphics context; draw then has image make or reuse the shared
 * image, fills it and asks for the copies. The X handles live from open to close, and draw returns
 * false if the window is no longer the one open saw. The calls use Xlib on SDL's own connection,
 * so close must run before SDL closes that display.
 */
#include "hosts/window/xrows.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>

namespace window {

namespace {

bool wminfo(SDL_Window* w, Display*& d, ::Window& xw) {
  SDL_SysWMinfo info;
  // SDL compares this version before filling the struct, so it must be set first.
  SDL_VERSION(&info.version);
  if (!w || !SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  d = info.info.x11.display;
  xw = info.info.x11.window;
  return d != nullptr;
}

// An attach the server refuses is an error event, not a result: caught
// here while it is made, instead of ending the program.
bool refused = false;
int onerror(Display*, XErrorEvent*) {
  refused = true;
  return 0;
}

}  // namespace

bool Xrows::open(SDL_Window* w) {
  close();
  const char* env = std::getenv("LUMIVEX_XROWS");
  if (env && std::strcmp(env, "0") == 0) return false;
  Display* d = nullptr;
  ::Window xw = 0;
  if (!wminfo(w, d, xw) || !XShmQueryExtension(d)) return false;
  XWindowAttributes at;
  if (!XGetWindowAttributes(d, xw, &at) || at.depth != 24 || !at.visual || at.visual->red_mask != 0xFF0000 ||
      at.visual->green_mask != 0xFF00 || at.visual->blue_mask != 0xFF)
    return false;
  int n = 0;
  bool bpp32 = false;
  if (XPixmapFormatValues* pf = XListPixmapFormats(d, &n)) {
    // Depth 24 says nothing of the storage: a server may pack such pixels in 24 bits, and the rows
    // here are written as 32-bit ones.
    for (int i = 0; i < n; ++i) bpp32 = bpp32 || (pf[i].depth == 24 && pf[i].bits_per_pixel == 32);
    XFree(pf);
  }
  if (!bpp32) return false;
  dpy_ = d;
  win_ = xw;
  visual_ = at.visual;
  XGCValues gv{};
  gv.graphics_exposures = False;
  gc_ = XCreateGC(d, xw, GCGraphicsExposures, &gv);
  return gc_ != nullptr;
}

// Copes with an image half made: shmaddr is null unless the segment is attached here, and then the
// detach is skipped.
void Xrows::dropimage() {
  auto* d = static_cast<Display*>(dpy_);
  auto* im = static_cast<XImage*>(im_);
  auto* shm = static_cast<XShmSegmentInfo*>(shm_);
  if (shm) {
    if (d && shm->shmaddr) {
      XShmDetach(d, shm);
      // The server lets go of the segment before it is unmapped here.
      XSync(d, False);
    }
    if (shm->shmaddr) shmdt(shm->shmaddr);
    delete shm;
  }
  if (im) {
    // XDestroyImage would otherwise free the data pointer, which did not come from malloc.
    im->data = nullptr;  // the shared memory, gone above
    XDestroyImage(im);
  }
  im_ = nullptr;
  shm_ = nullptr;
  imw_ = imh_ = 0;
}

void Xrows::close() {
  // First, since the detach needs dpy_.
  dropimage();
  if (dpy_ && gc_) XFreeGC(static_cast<Display*>(dpy_), static_cast<GC>(gc_));
  gc_ = nullptr;
  dpy_ = nullptr;
  visual_ = nullptr;
  win_ = 0;
}

bool Xrows::image(int w, int h) {
  if (im_ && w == imw_ && h == imh_) return true;
  dropimage();
  auto* d = static_cast<Display*>(dpy_);
  auto* shm = new XShmSegmentInfo{};
  shm_ = shm;
  XImage* im = XShmCreateImage(d, static_cast<Visual*>(visual_), 24, ZPixmap, nullptr, shm, static_cast<unsigned>(w),
                               static_cast<unsigned>(h));
  if (!im) return false;
  im_ = im;
  shm->shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(im->bytes_per_line) * static_cast<std::size_t>(h),
                      IPC_CREAT | 0600);
  if (shm->shmid < 0) return false;
  void* at = shmat(shm->shmid, nullptr, 0);
  if (at == reinterpret_cast<void*>(-1)) {
    shmctl(shm->shmid, IPC_RMID, nullptr);
    return false;
  }
  shm->shmaddr = im->data = static_cast<char*>(at);
  shm->readOnly = True;
  // Errors of earlier requests reach the usual handler now, so that refused tells of the attach
  // alone.
  XSync(d, False);
  refused = false;
  auto* before = XSetErrorHandler(onerror);
  XShmAttach(d, shm);
  // Waits for the server's answer while onerror is still set.
  XSync(d, False);
  XSetErrorHandler(before);
  // gone once both sides have let go of it, whatever happens to either
  shmctl(shm->shmid, IPC_RMID, nullptr);
  if (refused) {
    shmdt(shm->shmaddr);
    shm->shmaddr = nullptr;
    return false;
  }
  // Set only after the attach succeeded, so a failed attempt is not taken for a reusable image.
  imw_ = w;
  imh_ = h;
  return im->bits_per_pixel == 32;
}

bool Xrows::draw(SDL_Window* w, Sharp& s, const std::uint32_t* rgb, const Rect& r, bool whole, int ww, int wh) {
  auto* d = static_cast<Display*>(dpy_);
  Display* now = nullptr;
  ::Window xw = 0;
  if (!d || !wminfo(w, now, xw) || now != d || xw != win_) return false;
  if (s.outw() != r.w || s.outh() != r.h || !image(r.w, s.distinct())) return false;
  auto* im = static_cast<XImage*>(im_);
  const GC gc = static_cast<GC>(gc_);
  s.distinctrows(rgb, im->data, im->bytes_per_line);
  if (whole) {
    XSetForeground(d, gc, 0);
    // The bars above and below span the window, those beside only the picture's height: a 1440
    // wide picture at x 240 in a 1920 wide window leaves 240 on each side.
    XFillRectangle(d, xw, gc, 0, 0, static_cast<unsigned>(ww), static_cast<unsigned>(r.y));
    XFillRectangle(d, xw, gc, 0, r.y + r.h, static_cast<unsigned>(ww), static_cast<unsigned>(wh - r.y - r.h));
    XFillRectangle(d, xw, gc, 0, r.y, static_cast<unsigned>(r.x), static_cast<unsigned>(r.h));
    XFillRectangle(d, xw, gc, r.x + r.w, r.y, static_cast<unsigned>(ww - r.x - r.w), static_cast<unsigned>(r.h));
  }
  // every output row from its distinct row, runs of consecutive ones at once
  const std::vector<int>& of = s.rowof();
  // With rows of 0 0 0 1 1 1, v = 2 finds 0 then 1 and sends both in one request, so six rows take
  // five.
  for (int v = 0; v < r.h;) {
    int n = 1;
    while (v + n < r.h && of[static_cast<std::size_t>(v + n)] == of[static_cast<std::size_t>(v)] + n) ++n;
    XShmPutImage(d, xw, gc, im, 0, of[static_cast<std::size_t>(v)], r.x, r.y + v, static_cast<unsigned>(r.w),
                 static_cast<unsigned>(n), False);
    v += n;
  }
  // the server has read the rows before the next frame writes them
  XSync(d, False);
  return true;
}

}  // namespace window
