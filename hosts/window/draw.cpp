// Drawing a frame as a sharp 4:3 picture with black bars: through the flash
// guard onto the screen grid, then with a GPU through SDL's textures, or
// without one the host's own scale straight into the window's surface (on
// X, its distinct rows alone where the server repeats them); and where a
// click on that picture falls.
#include <cstring>

#include "hosts/window/record.h"
#include "hosts/window/video.h"

namespace window {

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

}  // namespace window
