// The web host of lumivex: the program compiled to WebAssembly in a page,
// shown in a canvas and fed the browser's keyboard at the speed of the
// machine it was made for.
//
// A page must give control back to the browser every frame, and the
// program's loops block (while (!kbhit()) ...). So the host sleeps once a
// frame, in refill and wait, through Asyncify: lv_frame (hosts/web/library.js)
// unwinds the stack to the browser and rewinds it at the next animation
// frame. Only the functions on the way from the program's entry to the
// host's sleep are instrumented (hosts/web/CMakeLists.txt says how), and
// the key test of every pass stays the one decrement it is natively: the
// slow path, which calls the host, is the only one that can sleep.
//
// The pace is the window's, decided by the same core (window::Pacer,
// hosts/shared/pace/pacing.h), which the page tells when each animation frame
// begins and what showing a frame takes: each animation frame grants the key
// tests due by the clock, and the key test after a key comes at once; at max
// speed the program runs for the frame less what showing it takes and a
// margin for the browser, then shows the frame (or, where showing is dear,
// every other one) and sleeps. The keys typed for the person are the
// window's too (window::Typist). What is the page's own is how it sleeps
// (to the next animation frame), wakes and draws. Presenting is the window's
// too: the flash guard, then the sharp 4:3 scale (nearest to an integer
// multiple, then smooth), centred on black (hosts/shared/screen/fit.h, the
// window's rule).
#include <emscripten/emscripten.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ctime>
#include <string>

#include "program/driver/lumivex.h"
#include "hosts/shared/screen/dac.h"
#include "hosts/shared/flash/guard.h"
#include "hosts/shared/formats/snapshot.h"
#include "hosts/shared/input/pointer.h"
#include "hosts/shared/screen/fit.h"
#include "hosts/web/keys.h"
#include "hosts/web/settings.h"
#include "hosts/shared/formats/transcript.h"
#include "hosts/shared/pace/pacing.h"
#include "hosts/shared/pace/typist.h"
#include "machine/host.h"

// What the page's JavaScript does for the host (hosts/web/library.js).
extern "C" {
void lv_frame();  // sleeps until the next animation frame
void lv_halt();   // sleeps for good: the run has ended and its stack is dropped
void lv_draw(const std::uint8_t* rgba, int w, int h, int x, int y, int cw, int ch, int mw, int mh);
int lv_vieww();
int lv_viewh();
void lv_ended(int status);
void lv_notice(const char* text, int held);  // held: until the next notice, else two seconds
void lv_title(const char* text);
void lv_save(const char* name, const std::uint8_t* data, int n);
void lv_fullscreen();
}

namespace web {

using picture::Factors;
using picture::fit;
using picture::Rect;
using picture::sharp;

namespace {

constexpr double spare = 2.5;  // at max speed, ms of each frame left to the browser

Settings settings;
std::int64_t current = 1000;  // the speed now
window::Pacer pacer{60};
flash::Presenter presenter;  // the frame on the screen grid, through the flash guard

std::uint32_t rgba[flash::gridw * flash::gridh];
int vieww = 0, viewh = 0;  // the page's size when last drawn, device pixels
bool redraw = true;        // resized, shown again: draw even an unchanged frame

// What one run of the program has, from power-on to its end: made anew for
// each run (lv_run), so a second run in the page starts as clean as the
// first with no list of things to reset. The rest above is the page's
// (the canvas, the display's refresh) and lasts across runs.
struct Run {
  vga::Frame shown;                // the frame last drawn
  std::uint16_t inbox[256] = {};   // keys typed, not yet in the keyboard buffer
  int inboxn = 0;
  bool breaking = false;           // Ctrl+Break: end at once
  bool keyed = false;              // keys pressed into the keyboard buffer since the program last slept
  window::Typist typist{0, 0};     // the display asked for in the address, typed once the menu is up
  std::int64_t granted = 0;        // key tests granted
  std::int64_t frames = 0;         // frames drawn
  bool running = false;
  bool held = false;               // paused (Pause): no key tests granted until the next key
  bool clocked = false;            // the run has read its clock
};
Run run;
transcript::Transcript transcript;

std::int64_t ns(double ms) { return static_cast<std::int64_t>(ms * 1e6); }
std::int64_t used() { return run.granted - host::owed(); }

void title() {
  std::string t = "lumivex - " + window::speedtext(current);
  if (!presenter.guarded()) t += " - flash guard off";
  if (run.held) t += " - paused";
  lv_title(t.c_str());
}

// The pause ends: refill's wait for it is over at the next frame.
void goon() {
  run.held = false;
  lv_notice("going on", 0);
  title();
}

// Draws the screen unless nothing would change: the same frame, the page
// the same size, and the guard holding nothing back. Whether it drew.
bool show() {
  const vga::Frame& f = host::screen();
  if (f.w == 0) return false;
  const int vw = lv_vieww(), vh = lv_viewh();
  const bool fresh = !run.shown.same(f);
  if (!fresh && !redraw && vw == vieww && vh == viewh && presenter.settled()) return false;
  if (fresh) run.shown.copy(f);
  redraw = false;
  vieww = vw;
  viewh = vh;
  const std::uint32_t* rgb = presenter.present(run.shown, emscripten_get_now() / 1000.0);
  // 0x??RRGGBB to the canvas's bytes R, G, B, A
  for (int i = 0; i < flash::gridw * flash::gridh; ++i) {
    const std::uint32_t c = rgb[i];
    rgba[i] = 0xFF000000u | (c & 0x00FF00u) | (c >> 16 & 0xFFu) | (c & 0xFFu) << 16;
  }
  const Rect r = fit(vw, vh);
  const Factors k = sharp(f.w, f.h, r);
  lv_draw(reinterpret_cast<const std::uint8_t*>(rgba), flash::gridw, flash::gridh, r.x, r.y, r.w, r.h, k.kx * f.w,
          k.ky * f.h);
  ++run.frames;
  return true;
}

// The keys typed since, into the keyboard buffer (a full buffer drops the
// rest, as the keyboard does), and into the transcript.
void takekeys() {
  if (run.inboxn > 0) run.keyed = true;
  for (int i = 0; i < run.inboxn; ++i) {
    transcript.key(used(), run.inbox[i]);
    host::press(run.inbox[i]);
  }
  run.inboxn = 0;
}

// Grants n key tests, counted where they are taken (a key waiting refuses
// them: they stay due).
void give(std::int64_t n) {
  if (!host::grant(n)) return;
  pacer.give(n);
  run.granted += n;
}

// Sleeps until the next animation frame; Ctrl+Break ends the run there.
void nextframe() {
  lv_frame();
  if (run.breaking) host::quit(130);
}

// Shows the frame, sleeps until the next animation frame and takes the keys
// typed meanwhile: the one way a refill lets a frame go, so that each
// animation frame shows at most one frame (the flash guard holds for what
// is shown, at the times it is shown).
void rest(bool present) {
  if (present) {
    const double t0 = emscripten_get_now();
    if (show()) pacer.presented(ns(emscripten_get_now() - t0));  // what drawing costs, not what skipping does
  }
  pacer.note(ns(emscripten_get_now()), used());
  nextframe();
  run.keyed = false;
  takekeys();
}

}  // namespace

}  // namespace web

namespace host {

void modeset(std::int16_t) { web::redraw = true; }

void refill() {
  using namespace web;
  // A display asked for in the address is chosen as a person would choose
  // it: its number and Enter typed once the menu is up (window::Typist says
  // when), taken with the keys a person types after the next sleep.
  std::uint16_t typed[2];
  const int nt = run.typist.refill(host::screen().mode, ns(emscripten_get_now()), used(), typed);
  for (int i = 0; i < nt && run.inboxn < 256; ++i) run.inbox[run.inboxn++] = typed[i];
  if (run.held) {
    // Paused: the picture as it is, a frame at a time, and no key tests;
    // the pace starts again from the moment it ends, nothing owed.
    while (run.held) rest(true);
    pacer.restart(ns(emscripten_get_now()), current);
    return;
  }
  const window::Step step = pacer.step(ns(emscripten_get_now()), current, queued(), run.keyed);
  switch (step.kind) {
    case window::Step::see: return;
    case window::Step::grant:  // at max a batch; paced, the key test after keys, at once
      run.keyed = false;
      give(step.n);
      return;
    case window::Step::frame:  // at max, the frame's time is up
      rest(step.present);
      give(step.n);
      return;
    case window::Step::sleep: break;
  }
  // Paced: the animation frame is the page's frame clock, whatever time the
  // pace names; once woken, the tests due by then. A key waiting refuses the
  // grant: the key is seen first, the tests stay due.
  rest(true);
  give(pacer.grant(ns(emscripten_get_now())));
}

void wait() {
  using namespace web;
  run.granted -= drop();  // dropped, not used
  while (!queued()) rest(true);
  run.keyed = false;
  // The pace starts again after the wait: no key tests were made in it.
  pacer.restart(ns(emscripten_get_now()), current);
}

std::int32_t clock() {
  const auto t = static_cast<std::int32_t>(std::time(nullptr));
  if (!web::run.clocked) web::transcript.start(t);  // the program reads it once, at its start
  web::run.clocked = true;
  return t;
}

void quit(int status) {
  web::run.running = false;
  lv_ended(status);
  // The run is over: its stack is left unwound, never to be rewound, and the
  // next run starts afresh (lv_run).
  lv_halt();
  __builtin_trap();
}

}  // namespace host

// ---- What the page calls ------------------------------------------------------

extern "C" {

// The settings from the address's query (without "?"); 0 with the reason
// in the notice when it is malformed, and the page then does not start.
EMSCRIPTEN_KEEPALIVE int lv_configure(const char* query) {
  std::string err;
  if (!web::fromquery(query, web::settings, err)) {
    lv_notice(("lumivex: " + err).c_str(), 0);
    return 0;
  }
  web::current = web::settings.speed;
  web::presenter.guard(web::settings.guard);
  return 1;
}

// One run of the program, from power-on to its end.
EMSCRIPTEN_KEEPALIVE void lv_run() {
  using namespace web;
  host::poweron();
  std::construct_at(&run);  // made in place: a frame is too large for the stack
  run.running = true;
  run.typist = window::Typist(settings.display, 0);
  current = settings.speed;
  pacer.leave(ns(spare));
  pacer.restart(ns(emscripten_get_now()), current);
  title();
  if (!presenter.guarded()) lv_notice("the flash guard is off: flashes above the safety limit may be shown", 0);
  const int status = lumivex_run();
  run.running = false;
  lv_ended(status);
}

// The next animation frame has begun, p ms after the one before. The
// frame's share at max is counted from now, when its callback runs, not
// from the frame's own time, which on a busy machine can be long before.
EMSCRIPTEN_KEEPALIVE void lv_tick(double p) { web::pacer.begin(web::ns(emscripten_get_now()), web::ns(p)); }

// A key pressed: 1 when the page takes it (the browser then does nothing
// with it), 0 when it is the browser's.
EMSCRIPTEN_KEEPALIVE int lv_key(const char* key, int mods, int repeat) {
  using namespace web;
  if (!run.running) return 0;
  const Hostkey hk = hostkey(key, mods);
  if (hk == Hostkey::none || hk == Hostkey::pause) {
    const int k = pckey(key, mods);
    if (run.held) {  // the key that ends a pause is that alone, as the PC's
      if (k < 0 && hk == Hostkey::none) return 0;
      goon();
      return 1;
    }
    if (hk == Hostkey::pause) {
      if (!repeat) {
        run.held = true;
        lv_notice("paused: any key goes on", 1);
        title();
      }
      return 1;
    }
    if (k < 0) return 0;
    if (run.inboxn < 256) run.inbox[run.inboxn++] = static_cast<std::uint16_t>(k);
    return 1;
  }
  if (hk == Hostkey::brk) {  // acts at once, as the BIOS does
    run.breaking = true;
    return 1;
  }
  if (repeat) return 1;  // host keys act once a press
  switch (hk) {
    case Hostkey::fullscreen: lv_fullscreen(); break;
    case Hostkey::slower: current = window::stepdown(current, pacer.reached()); break;
    case Hostkey::faster: current = window::stepup(current); break;
    case Hostkey::screenshot: break;
    default: break;
  }
  if (hk == Hostkey::slower || hk == Hostkey::faster) {
    lv_notice(window::speedtext(current).c_str(), 0);
    title();
  }
  return hk == Hostkey::screenshot ? 2 : 1;
}

// A click or a tap at (x, y) of the page, in device pixels: the keys a
// person would type for what is under it (hosts/shared/input/pointer.h).
// A pause ends with it instead. 1 when it typed something or went on.
EMSCRIPTEN_KEEPALIVE int lv_pointer(int x, int y) {
  using namespace web;
  if (!run.running) return 0;
  if (run.held) {
    goon();
    return 1;
  }
  const vga::Frame& f = host::screen();
  const pointer::Keys k = pointer::tap(f.mode, f.w, f.h, fit(lv_vieww(), lv_viewh()), x, y);
  for (int i = 0; i < k.n && run.inboxn < 256; ++i) run.inbox[run.inboxn++] = k.k[i];
  return k.n > 0;
}

EMSCRIPTEN_KEEPALIVE int lv_paused() { return web::run.held; }

// The page has been resized or shown again: the next frame is drawn anew;
// after a time hidden the pace starts again from now, with no tests owed.
EMSCRIPTEN_KEEPALIVE void lv_redraw(int shownagain) {
  web::redraw = true;
  if (shownagain) web::pacer.restart(web::ns(emscripten_get_now()), web::current);
}

// The screen as an indexed PNG at 1280 x 960, the same file the window's
// screenshots and lumivex-replay's snap "FILE" 1280x960 write, handed to the
// page to download as name.
EMSCRIPTEN_KEEPALIVE int lv_screenshot(const char* name) {
  const vga::Frame& f = host::screen();
  std::string err;
  const char* path = "/screenshot.png";
  // 1280 x 960, the screen's 4:3 in square pixels, as the window's Ctrl+F5.
  if (!snapshot::write(path, f, err, files::Mode::replace, 1280, 960)) {
    lv_notice(("screenshot failed: " + err).c_str(), 0);
    return 0;
  }
  // The page's file system gives the new file the mode its umask says, which
  // here leaves it unreadable: it is the page's own, so read it is.
  ::chmod(path, 0600);
  std::FILE* in = std::fopen(path, "rb");
  std::string bytes;
  if (in) {
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) bytes.append(buf, n);
    std::fclose(in);
  }
  std::remove(path);
  lv_save(name, reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  lv_notice(name, 0);
  return 1;
}

// What the page shows and has done, for its status line and the tests.
EMSCRIPTEN_KEEPALIVE double lv_passes() { return static_cast<double>(web::used()); }
EMSCRIPTEN_KEEPALIVE double lv_frames() { return static_cast<double>(web::run.frames); }
EMSCRIPTEN_KEEPALIVE double lv_speed() { return static_cast<double>(web::current); }
EMSCRIPTEN_KEEPALIVE int lv_mode() { return host::screen().mode; }
EMSCRIPTEN_KEEPALIVE double lv_showing() { return static_cast<double>(web::pacer.presenting()) / 1e6; }
EMSCRIPTEN_KEEPALIVE double lv_period() { return static_cast<double>(web::pacer.period()) / 1e6; }

// This run as a replay script, up to now.
EMSCRIPTEN_KEEPALIVE const char* lv_transcript() {
  static std::string text;
  text = web::transcript.upto(web::used());
  return text.c_str();
}

}  // extern "C"
