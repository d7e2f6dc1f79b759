// The web host of lumivex: the program compiled to WebAssembly, run in a
// worker of the page (hosts/web/worker.js), fed the browser's keyboard at the
// speed of the machine it was made for. What it makes is handed over, frame
// by frame, to another worker that presents it (present.cpp): the flash
// guard and the drawing never take the program's time, as the window's
// window thread takes them off its program's thread.
//
// A worker must give control back to the browser to take its messages (the
// keys, the animation frames), and the program's loops block
// (while (!kbhit()) ...). So the host sleeps in refill and wait, through
// Asyncify: lv_frame (hosts/web/library.js) unwinds the stack to the
// worker's event loop and rewinds it at the next animation frame, or at
// once when a key comes; at max speed only for as long as the worker takes
// the messages waiting. Only the functions on the way from the program's
// entry to the host's sleep are instrumented (hosts/web/CMakeLists.txt says
// how), and the key test of every pass stays the one decrement it is
// natively: the slow path, which calls the host, is the only one that can
// sleep.
//
// The pace is the one every live host keeps (pace::Pacer,
// hosts/shared/pace/pacing.h), which the worker tells when each of the
// page's animation frames begins: each animation frame grants the key tests
// due by the clock, and the key test after a key comes at once; at max
// speed the program runs for the whole of each frame, as natively: it hands
// the frame over when the frame's time is up, takes its messages and goes
// on, so a worker kept busy never falls behind the animation frames it is
// told of.
// The keys typed for the person are the shared typist's too (pace::Typist).
#include <emscripten/emscripten.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "program/driver/lumivex.h"
#include "hosts/shared/formats/snapshot.h"
#include "hosts/shared/formats/transcript.h"
#include "hosts/shared/input/pckeys.h"
#include "hosts/shared/input/pictures.h"
#include "hosts/shared/input/pointer.h"
#include "hosts/shared/pace/pacing.h"
#include "hosts/shared/pace/typist.h"
#include "hosts/shared/screen/fit.h"
#include "hosts/web/keys.h"
#include "hosts/web/settings.h"
#include "machine/frame.h"
#include "machine/host.h"

// What the program's worker does for the host (hosts/web/library.js).
extern "C" {
void lv_frame(int yield);  // sleeps until the next animation frame, or a key; yield: until the messages are taken
void lv_halt();   // sleeps for good: the run has ended and its stack is dropped
int lv_handover(const vga::Frame* f);  // the frame to the presenting worker; 0 when it has no room yet
int lv_vieww();
int lv_viewh();
void lv_ended(int status);
void lv_notice(const char* text, int held);  // held: until the next notice, else two seconds
void lv_title(const char* text);
void lv_save(const char* name, const std::uint8_t* data, int n, const char* script);
void lv_fullscreen();
void lv_record();  // start or stop a recording of what the page shows
}

namespace web {

using picture::fit;

namespace {

// What lasts across runs: the address's settings, and the pace, which keeps
// what it has learnt of the refresh and of what presenting costs.
Settings settings;
pace::Pacer pacer{60};

// Why the program is held: not (it runs), paused (Pause; any key goes on),
// or held still on the menu until the page is told to start the motion
// (the browser asks for reduced motion; only the page's control goes on).
enum class Hold { none, paused, still };

// What one run of the program has, from power-on to its end: made anew for
// each run (lv_run), so a second run in the page starts as clean as the
// first with no list of things to reset.
struct Run {
  vga::Frame last;                 // the frame last handed over
  bool handed = false;             // one has been
  std::uint16_t inbox[256] = {};   // keys typed, not yet in the keyboard buffer
  int inboxn = 0;
  bool breaking = false;           // Ctrl+Break: end at once
  bool keyed = false;              // keys pressed into the keyboard buffer since the program last slept
  pace::Typist typist{0, 0};       // the display asked for in the address, typed once the menu is up
  std::int64_t speed = pace::normal;  // the speed now
  std::int64_t granted = 0;        // key tests granted
  bool running = false;
  Hold held = Hold::none;
  bool still = false;              // to be held still once the menu is up
  std::int64_t menuat = -1;        // the key tests made when the menu's first refill came (-1: not in it)
  bool clocked = false;            // the run has read its clock
  transcript::Transcript script;   // the run as a replay script, begun when it reads its clock
};
Run run;

std::int64_t ns(double ms) { return static_cast<std::int64_t>(ms * 1e6); }
std::int64_t used() { return run.granted - host::owed(); }

void title() {
  std::string t = "lumivex - " + pace::speedtext(run.speed);
  if (!settings.guard) t += " - flash guard off";
  if (run.held == Hold::paused) t += " - paused";
  lv_title(t.c_str());
}

void type(std::uint16_t k) {
  if (run.inboxn < 256) run.inbox[run.inboxn++] = k;
}

// The pause ends: refill's wait for it is over.
void endpause() {
  run.held = Hold::none;
  lv_notice("going on", 0);
  title();
}

// Hands the screen over to be presented unless it is the frame handed over
// last. Whether it did.
bool handover() {
  const vga::Frame& f = host::screen();
  if (f.w == 0 || (run.handed && run.last.same(f))) return false;
  if (!lv_handover(&f)) return false;  // the presenter has not taken the last yet: this one goes next time
  run.last.copy(f);
  run.handed = true;
  return true;
}

// The keys typed since, into the keyboard buffer (a full buffer drops the
// rest, as the keyboard does), and into the transcript.
void takekeys() {
  if (run.inboxn > 0) run.keyed = true;
  for (int i = 0; i < run.inboxn; ++i) {
    run.script.key(used(), run.inbox[i]);
    host::press(run.inbox[i]);
  }
  run.inboxn = 0;
}

// Grants n key tests, counted where they are taken (a key waiting refuses
// them: they stay due).
void grant(std::int64_t n) {
  if (!host::grant(n)) return;
  pacer.granted(n);
  run.granted += n;
}

// Hands the frame over, sleeps until the next animation frame (or a key;
// at max, only while the worker takes its messages) and takes the keys
// typed meanwhile; Ctrl+Break ends the run there.
void sleeptoframe(bool present, bool atmax = false) {
  if (present) {
    const double t0 = emscripten_get_now();
    if (handover()) pacer.presented(ns(emscripten_get_now() - t0));  // what handing over costs, not skipping
  }
  pacer.measure(ns(emscripten_get_now()), used());
  lv_frame(atmax);
  if (run.breaking) host::quit(130);
  run.keyed = false;
  takekeys();
}

// Whether the menu is up: it has made a key test since its first refill
// (its discard loop's, before its text is written), as pace::Typist
// says of the display it types.
bool menuup() {
  if (host::screen().mode != vga::menumode) {
    run.menuat = -1;
    return false;
  }
  if (run.menuat < 0) run.menuat = used();
  return used() > run.menuat;
}

// The program's refill: the keys typed for the person, the holds, then the
// pace's next step.
void refill() {
  // A display asked for in the address is chosen as a person would choose
  // it: its number and Enter typed once the menu is up (pace::Typist says
  // when), taken with the keys a person types after the next sleep.
  std::uint16_t typed[2];
  const int nt = run.typist.type(host::screen().mode, ns(emscripten_get_now()), used(), typed);
  for (int i = 0; i < nt; ++i) type(typed[i]);
  if (run.still && menuup()) {
    run.still = false;
    run.held = Hold::still;
  }
  if (run.held != Hold::none) {
    // Held: the picture as it is, and no key tests; the pace starts again
    // from the moment it ends, nothing owed.
    while (run.held != Hold::none) sleeptoframe(true);
    pacer.restart(ns(emscripten_get_now()), run.speed);
    return;
  }
  const pace::Step step = pacer.step(ns(emscripten_get_now()), run.speed, host::queued(), run.keyed);
  switch (step.kind) {
    case pace::Step::keywaiting: return;
    case pace::Step::grant:  // at max a batch; paced, the key test after keys, at once
      run.keyed = false;
      grant(step.n);
      return;
    case pace::Step::frame:  // at max, the frame's time is up
      sleeptoframe(step.present, true);
      grant(step.n);
      return;
    case pace::Step::sleep: break;
  }
  // Paced: the animation frame is the page's frame clock, whatever time the
  // pace names; once woken, the tests due by then. A key waiting refuses the
  // grant: the key is seen first, the tests stay due.
  sleeptoframe(true);
  grant(pacer.grant(ns(emscripten_get_now())));
}

// The program waits for a key.
void wait() {
  run.granted -= host::drop();  // dropped, not used
  while (!host::queued()) sleeptoframe(true);
  run.keyed = false;
  // The pace starts again after the wait: no key tests were made in it.
  pacer.restart(ns(emscripten_get_now()), run.speed);
}

}  // namespace

}  // namespace web

namespace host {

void modeset(std::int16_t) {}

void refill() { web::refill(); }

void wait() { web::wait(); }

std::int32_t clock() {
  const auto t = static_cast<std::int32_t>(std::time(nullptr));
  if (!web::run.clocked) web::run.script.start(t);  // the program reads it once, at its start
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

// ---- What the program's worker calls -----------------------------------------

extern "C" {

// The settings from the address's query (without "?"); 0 with the reason
// in the notice when it is malformed, and the page then does not start.
EMSCRIPTEN_KEEPALIVE int lv_configure(const char* query) {
  std::string err;
  if (!web::fromquery(query, web::settings, err)) {
    lv_notice(("lumivex: " + err).c_str(), 0);
    return 0;
  }
  web::run.speed = web::settings.speed;
  return 1;
}

// Whether the flash guard is on, as the address says.
EMSCRIPTEN_KEEPALIVE int lv_guarded() { return web::settings.guard; }

// One run of the program, from power-on to its end; still: held still once
// the menu is up, until lv_motion.
EMSCRIPTEN_KEEPALIVE void lv_run(int still) {
  using namespace web;
  host::poweron();
  // made anew in place: a frame is too large for the stack
  std::destroy_at(&run);
  std::construct_at(&run);
  run.running = true;
  run.still = still != 0;
  int display = settings.display;
  if (display == pictures::randomly) {  // one of the eight, drawn anew for each run as for each start of the window's
    std::uint32_t r = 0;
    if (getentropy(&r, sizeof r) != 0) r = static_cast<std::uint32_t>(emscripten_get_now() * 1000.0);
    display = 1 + static_cast<int>(r % 8);
  }
  run.typist = pace::Typist(display, 0);
  run.speed = settings.speed;
  pacer.restart(ns(emscripten_get_now()), run.speed);
  title();
  const int status = lumivex_run();
  run.running = false;
  lv_ended(status);
}

// An animation frame of the page began at `at` (ms of the worker's clock),
// p ms after the one before. At max the frame's time is counted from then:
// one the worker takes late (it was busy, or had no core) is that much the
// shorter, so a frame is handed over each refresh however late the word of
// it comes.
EMSCRIPTEN_KEEPALIVE void lv_tick(double p, double at) {
  web::pacer.begin(web::ns(std::min(at, emscripten_get_now())), web::ns(p));
}

// A key pressed: 0 when it is the browser's, 1 when the page takes it (the
// browser then does nothing with it), 2 a screenshot to take.
EMSCRIPTEN_KEEPALIVE int lv_key(const char* key, int mods, int repeat) {
  using namespace web;
  if (!run.running) return 0;
  const Hostkey hk = hostkey(key, mods);
  if (hk == Hostkey::none || hk == Hostkey::pause) {
    const int k = pckey(key, mods);
    if (run.held == Hold::still) return k >= 0 || hk == Hostkey::pause;  // taken, and not typed
    if (run.held == Hold::paused) {  // the key that ends a pause is that alone, as the PC's
      if (k < 0 && hk == Hostkey::none) return 0;
      endpause();
      return 1;
    }
    if (hk == Hostkey::pause) {
      if (!repeat) {
        run.held = Hold::paused;
        lv_notice("paused: any key goes on", 1);
        title();
      }
      return 1;
    }
    if (k < 0) return 0;
    type(static_cast<std::uint16_t>(k));
    return 1;
  }
  if (hk == Hostkey::brk) {  // acts at once, as the BIOS does
    run.breaking = true;
    return 1;
  }
  if (repeat) return 1;  // host keys act once a press
  switch (hk) {
    case Hostkey::fullscreen: lv_fullscreen(); break;
    case Hostkey::slower: run.speed = pace::stepdown(run.speed, pacer.reached()); break;
    case Hostkey::faster: run.speed = pace::stepup(run.speed); break;
    case Hostkey::record: lv_record(); break;
    default: break;
  }
  if (hk == Hostkey::slower || hk == Hostkey::faster) {
    lv_notice(pace::speedtext(run.speed).c_str(), 0);
    title();
  }
  return hk == Hostkey::screenshot ? 2 : 1;
}

// A click or a tap at (x, y) of the page, in device pixels: the keys a
// person would type for what is under it (hosts/shared/input/pointer.h).
// A pause ends with it instead. 1 when it typed something or went on; 2,
// with nothing typed, for the line that ends the program when ask is set
// (a tap: the page asks first, then types the line with lv_choose).
EMSCRIPTEN_KEEPALIVE int lv_pointer(int x, int y, int ask) {
  using namespace web;
  if (!run.running || run.held == Hold::still) return 0;
  if (run.held == Hold::paused) {
    endpause();
    return 1;
  }
  const vga::Frame& f = host::screen();
  const pointer::Keys k = pointer::tap(f.mode, f.w, f.h, fit(lv_vieww(), lv_viewh()), x, y);
  if (ask && k.n == 3 && k.k[1] == '0') return 2;
  for (int i = 0; i < k.n; ++i) type(k.k[i]);
  return k.n > 0;
}

// The menu's line `choice` chosen as a tap on it chooses it (the page's
// buttons for the displays, and the end once asked). 1 when typed.
EMSCRIPTEN_KEEPALIVE int lv_choose(int choice) {
  using namespace web;
  if (!run.running || run.held != Hold::none) return 0;
  const pointer::Keys k = pointer::choose(choice);
  for (int i = 0; i < k.n; ++i) type(k.k[i]);
  return k.n > 0;
}

// The page's control to start the motion: the menu held still goes on.
EMSCRIPTEN_KEEPALIVE void lv_motion() {
  web::run.still = false;
  if (web::run.held == web::Hold::still) web::run.held = web::Hold::none;
}

EMSCRIPTEN_KEEPALIVE int lv_paused() { return web::run.held == web::Hold::paused; }
EMSCRIPTEN_KEEPALIVE int lv_still() { return web::run.held == web::Hold::still; }

// The page is shown again after a time hidden: the pace starts again from
// now, with no tests owed.
EMSCRIPTEN_KEEPALIVE void lv_shown() { web::pacer.restart(web::ns(emscripten_get_now()), web::run.speed); }

// The screen as an indexed PNG at 1280 x 960, the same file the window's
// screenshots and lumivex-replay's snap "FILE" 1280x960 write, handed to the
// page to download as name with this run as a replay script up to it.
EMSCRIPTEN_KEEPALIVE int lv_screenshot(const char* name) {
  const vga::Frame& f = host::screen();
  std::string err;
  const char* path = "/screenshot.png";
  // the screen's 4:3 in square pixels, as the window's Ctrl+F5
  if (!snapshot::write(path, f, err, files::Mode::replace, snapshot::shotw, snapshot::shoth)) {
    lv_notice(("screenshot failed: " + err).c_str(), 0);
    return 0;
  }
  // The worker's file system gives the new file the mode its umask says, which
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
  const std::string script = web::run.script.upto(web::used());
  lv_save(name, reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), script.c_str());
  lv_notice(name, 0);
  return 1;
}

// Whether the page takes a key (a PC key or one of its own) while a run
// goes on, and the key names there are (keys.h): the page's own thread asks
// them of every key beforehand, as it must say at once whether a key is
// the browser's.
EMSCRIPTEN_KEEPALIVE int lv_takes(const char* key, int mods) {
  return web::pckey(key, mods) >= 0 || web::hostkey(key, mods) != web::Hostkey::none;
}
EMSCRIPTEN_KEEPALIVE const char* lv_keyname(int i) {
  const std::string_view name = web::keyname(i);
  return name.empty() ? "" : name.data();  // each a whole literal of the table (keys.h)
}

// What the run has done, for the page's status and the tests.
EMSCRIPTEN_KEEPALIVE double lv_passes() { return static_cast<double>(web::used()); }
EMSCRIPTEN_KEEPALIVE double lv_speed() { return static_cast<double>(web::run.speed); }
EMSCRIPTEN_KEEPALIVE int lv_mode() { return host::screen().mode; }
EMSCRIPTEN_KEEPALIVE double lv_showing() { return static_cast<double>(web::pacer.presenting()) / 1e6; }
EMSCRIPTEN_KEEPALIVE double lv_period() { return static_cast<double>(web::pacer.period()) / 1e6; }
EMSCRIPTEN_KEEPALIVE int lv_framesize() { return static_cast<int>(sizeof(vga::Frame)); }

// This run as a replay script, up to now: the text stays until the next
// call, for the worker to copy.
EMSCRIPTEN_KEEPALIVE const char* lv_transcript() {
  static std::string text;
  text = web::run.script.upto(web::used());
  return text.c_str();
}

}  // extern "C"
