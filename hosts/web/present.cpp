// What the page's presenting worker does (hosts/web/worker.js): the frames
// the program's worker hands over, on the screen grid through the flash
// guard (or straight through the DAC with the guard off), as the window's
// window thread presents them, then placed sharply at 4:3, centred on black
// (hosts/shared/screen/fit.h, the window's rule). The page draws what this
// hands it; a recording takes it as well.
#include <emscripten/emscripten.h>

#include <cstdint>

#include "hosts/shared/flash/guard.h"
#include "hosts/shared/screen/fit.h"
#include "machine/frame.h"

// What the presenting worker does with a picture presented (library.js):
// the grid (w x h bytes R, G, B, A) to be drawn sharply at cw x ch device
// pixels at (x, y), nearest neighbour to mw x mh first; rgb is the same
// picture as 0x??RRGGBB, for a recording.
extern "C" void lv_draw(const std::uint8_t* rgba, const std::uint32_t* rgb, int w, int h, int x, int y, int cw, int ch,
                        int mw, int mh);

namespace web {

namespace {

flash::Presenter presenter;
vga::Frame frame;  // the frame handed over last
std::uint32_t rgba[flash::gridw * flash::gridh];

}  // namespace

}  // namespace web

extern "C" {

// Where the worker puts the frame handed over, and the guard's setting.
EMSCRIPTEN_KEEPALIVE std::uint8_t* lv_presentframe() { return reinterpret_cast<std::uint8_t*>(&web::frame); }
EMSCRIPTEN_KEEPALIVE void lv_presentguard(int on) { web::presenter.guard(on != 0); }

// Whether presenting the same frame again would show the same (the guard
// holds nothing back): while not, the worker goes on presenting it.
EMSCRIPTEN_KEEPALIVE int lv_settled() { return web::presenter.settled(); }

// The frame handed over last as shown at t (seconds, steady), for a page of
// vw x vh device pixels.
EMSCRIPTEN_KEEPALIVE void lv_present(double t, int vw, int vh) {
  using namespace web;
  const vga::Frame& f = frame;
  if (f.w == 0) return;
  const std::uint32_t* rgb = presenter.present(f, t);
  // 0x??RRGGBB to the canvas's bytes R, G, B, A
  for (int i = 0; i < flash::gridw * flash::gridh; ++i) {
    const std::uint32_t c = rgb[i];
    rgba[i] = 0xFF000000u | (c & 0x00FF00u) | (c >> 16 & 0xFFu) | (c & 0xFFu) << 16;
  }
  const picture::Rect r = picture::fit(vw, vh);
  const picture::Factors k = picture::sharp(f.w, f.h, r);
  lv_draw(reinterpret_cast<const std::uint8_t*>(rgba), rgb, flash::gridw, flash::gridh, r.x, r.y, r.w, r.h,
          k.kx * f.w, k.ky * f.h);
}

}  // extern "C"
