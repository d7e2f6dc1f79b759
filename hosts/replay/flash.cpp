// lumivex-flash: the flash meter on the frames a window would present. Runs
// the menu or a display on the scripted core at a speed and a refresh rate,
// with keys pressed along the way if a session is given, measures the
// model's frames and the frames the flash guard shows by every reading, and
// can write either as PNG files of the screen's grid.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "hosts/shared/formats/gif.h"
#include "hosts/shared/formats/gifread.h"
#include "hosts/shared/input/pictures.h"
#include "hosts/shared/input/switches.h"
#include "hosts/shared/streams/streams.h"
#include "hosts/shared/formats/snapshot.h"
#include "hosts/shared/config/args.h"
#include "hosts/shared/pace/pacing.h"
#include "hosts/replay/present.h"
#include "hosts/replay/script.h"
#include "machine/host.h"

namespace host {
// The run ends when its frames are taken; present::replay catches this.
void quit(int status) { throw status; }
}  // namespace host

namespace {

const char* usage =
    "usage: lumivex-flash PICTURE [--speed N] [--hz N] [--seconds S] [--time T] [--frames DIR] [--guard on|off]\n"
    "       lumivex-flash [PICTURE] --session FILE|--switches SEED [OPTION...]\n"
    "       lumivex-flash --gif FILE...\n"
    "       lumivex-flash --help | --version\n"
    "  PICTURE    menu, 1 to 8, or a display's name (shades, windows, weave, scribble,\n"
    "             random-walk-1, random-walk-2, texture, twinkle); with a session, where\n"
    "             it starts (default the menu)\n"
    "  --session FILE  press keys as a replay script of time, idle and keys lines says\n"
    "             (idle N: N passes), for as long as it lasts unless --seconds is given\n"
    "  --switches SEED  a person switching: the menu for 0.5 to 2 s, a display chosen at\n"
    "             random for 0.5 to 2 s, and again; SEED, any number, chooses the\n"
    "             times and displays: the same seed gives the same session\n"
    "  --speed N  passes a second (default 1000)\n"
    "  --hz N     frames a second, the screen's refresh (default 60)\n"
    "  --seconds S  how long (default 10)\n"
    "  --time T   the program's clock when it starts, in seconds since 1970: it seeds\n"
    "             the program's random numbers, so one time draws the same pictures\n"
    "             (default 1766361600, 2025-12-22 00:00 UTC)\n"
    "  --frames DIR  write each frame shown, on the screen's 640 x 200 grid, as\n"
    "             DIR/frame-NNNNN.png\n"
    "  --guard on|off  which frames --frames writes and the status judges (default on)\n"
    "  --small    also measure regions of a sixth of the screen each way (not judged)\n"
    "  --gif FILE...  measure GIF files as they play, each frame for its delay (- is\n"
    "             standard input)\n"
    "Each value may also follow its option as --option=VALUE.\n"
    "Every reading is printed, general (brightness) and red: per pixel; and the means of\n"
    "regions (a third of the screen's width and height, at every place) by IRIS's rule,\n"
    "the way the open-source flash analyser IRIS reads a frame (a change counted when a\n"
    "quarter of the region changed, changes one way added up over a second), and by a\n"
    "plain count of peaks and valleys. More than 3 flashes a second fails (WCAG 2.3.1).\n"
    "Exit status: 0 if the frames judged pass every reading, 1 if they flash above the limit,\n"
    "2 for bad usage, a session or a GIF that cannot be read, or a frame or the report that\n"
    "cannot be written.\n";

// Accepts s only if strtoll reads it to its end and the value lies within lo to hi. A null s,
// which main passes when an option is the last argument, and an empty one are refused before the
// call. errno is cleared first because an overflow shows up only there, and a stale value would
// reject a good number. "60x" fails since end stops at the x. v may be overwritten even when the
// result is false.
bool number(const char* s, long long lo, long long hi, long long& v) {
  if (!s || !*s) return false;
  char* end = nullptr;
  errno = 0;
  v = std::strtoll(s, &end, 10);
  return errno == 0 && *end == '\0' && v >= lo && v <= hi;
}

const char* verdict(bool pass) { return pass ? "passes" : "FAILS"; }

// Every reading of one sequence of frames.
void print(const char* what, const flash::Readings& r) {
  std::printf("  %-8s per pixel: general %d flashes/s over a quarter of a region, %.0f %% of a region above three; "
              "red %d, %.0f %%: %s\n",
              what, r.general.rate, 100 * r.general.area, r.red.rate, 100 * r.red.area, verdict(r.pixels()));
  std::printf("  %-8s region means, IRIS's rule: general %g flashes/s, red %g: %s\n", "", r.iris.general.rate(),
              r.iris.red.rate(), verdict(r.iris.pass()));
  std::printf("  %-8s region means, peak and valley: general %g flashes/s, red %g: %s\n", "", r.plain.general.rate(),
              r.plain.red.rate(), verdict(r.plain.pass()));
}

// The most transitions any one pixel made in a second (not judged: the
// limit is over a quarter of a region), and where.
void printsingle(const flash::Result& r) {
  auto one = [](const flash::Pixel& p) {
    char b[96];
    if (p.frame < 0)
      std::snprintf(b, sizeof b, "none");
    else
      std::snprintf(b, sizeof b, "%d (pixel %d, %d, the second to frame %ld)", p.transitions, p.x, p.y, p.frame);
    return std::string(b);
  };
  std::printf("  %-8s one pixel, the most transitions in a second: general %s, red %s\n", "",
              one(r.single.general).c_str(), one(r.single.red).c_str());
}

// A session from a replay script of time, idle and keys lines, and how
// long it lasts at the run's speed; false with what is wrong.
bool readsession(const char* path, present::Run& run, bool timegiven, double& seconds, std::string& why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = "cannot read " + streams::printable(path) + ": " + std::strerror(errno);
    return false;
  }
  std::string text;
  char buf[65536];
  while (text.size() <= script::maxscript && in.read(buf, sizeof buf).gcount() > 0)
    text.append(buf, static_cast<std::size_t>(in.gcount()));
  if (in.bad()) {
    why = "cannot read " + streams::printable(path);
    return false;
  }
  scripted::Script sc;
  script::Error err;
  long line = 0;
  if (!script::parse(text, sc, err)) {
    why = streams::printable(path) + " line " + std::to_string(err.line) + ": " + err.what;
    return false;
  }
  if (!present::session(sc, run.session, line)) {
    why = streams::printable(path) + " line " + std::to_string(line) + ": a session holds only time, idle and keys lines";
    return false;
  }
  if (sc.time && !timegiven) run.time = *sc.time;
  std::int64_t passes = 0;
  for (const scripted::Step& st : sc.steps)
    if (st.kind == scripted::Step::idle) passes += st.n;
  seconds = std::max(1.0, static_cast<double>(passes) / static_cast<double>(run.speed));
  return true;
}

// One line on what was wrong and the pointer to --help; text from the
// command line escaped, as every message shows it.
int bad(const std::string& what) {
  std::fprintf(stderr, "lumivex-flash: %s\nTry 'lumivex-flash --help' for more information.\n",
               streams::printable(what).c_str());
  return 2;
}

// The end of the run: status 2 if what it wrote to standard output (the
// report, --help, --version) did not all arrive.
int written(int status) {
  std::string why;
  if (streams::flushed(stdout, why)) return status;
  std::fprintf(stderr, "lumivex-flash: cannot write to standard output: %s\n", why.c_str());
  return 2;
}

}  // namespace

// Each GIF as it plays; 1 if any fails, 2 if any cannot be read.
int gifs(int argc, char** argv) {
  int status = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string name = streams::printable(argv[i]);
    flash::Result r;
    std::string err;
    int fps = 0;
    // standard input closed at the start reads as closed, not as the empty
    // /dev/null put in its place
    const bool closed = std::strcmp(argv[i], "-") == 0 && streams::wasclosed(0);
    if (closed) err = std::strerror(EBADF);
    if (closed || !gif::meter(argv[i], r, err, &fps)) {
      std::fflush(stdout);  // the reports before it first
      std::fprintf(stderr, "lumivex-flash: cannot read %s: %s\n", name.c_str(), err.c_str());
      status = 2;
      continue;
    }
    std::printf("%s: %ld frames of the meter at %d a second\n", name.c_str(), r.frames, fps);
    print("shown", r);
    printsingle(r);
    if (!r.pass() && status == 0) status = 1;
  }
  return written(status);
}

int main(int argc, char** argv) {
  // A message to a standard error whose reader has gone must not end the
  // run; a file size limit makes a frame's write fail (and say so).
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // A closed standard stream is /dev/null, never a frame's file opened later.
  streams::guard();
  if (argc == 1) {
    std::fputs(usage, stderr);
    return 2;
  }
  if (std::strcmp(argv[1], "--gif") == 0) {
    if (argc == 2) return bad("--gif needs one or more GIF files (- is standard input)");
    return gifs(argc, argv);
  }
  present::Run run;
  const char* frames = nullptr;
  const char* sessionfile = nullptr;
  bool guard = true, secondsgiven = false, timegiven = false, switching = false;
  std::uint64_t seed = 0;
  int picture = -1;
  args::Reader args(argc, argv);
  const std::string speeds = "a number of passes a second from 1 to " + std::to_string(pace::fastest);
  while (args.next()) {
    const std::string name(args.name()), a(args.word());
    std::string why;
    long long n = 0;
    // The option's value as a whole number from lo to hi, into n.
    auto number = [&](const char* what, long long lo, long long hi) {
      return args.take(what, [&](const char* v) { return ::number(v, lo, hi, n); }, why);
    };
    const char* value = nullptr;
    auto text = [&](const char* what) {
      return args.take(what, [&](const char* v) { return *(value = v) != '\0'; }, why);
    };
    if (name == "--help" || name == "-h" || name == "--version") {
      if (!args.plain(why)) return bad(why);
      if (name == "--version")
        std::printf("lumivex %s\n", LUMIVEX_VERSION);
      else
        std::fputs(usage, stdout);
      return written(0);
    } else if (name == "--speed") {
      if (!number(speeds.c_str(), 1, pace::fastest)) return bad(why);
      run.speed = n;
    } else if (name == "--hz") {
      if (!number("a number of frames a second from 1 to 1000", 1, 1000)) return bad(why);
      run.hz = static_cast<int>(n);
    } else if (name == "--seconds") {
      if (!number("whole seconds from 1 to 3600", 1, 3600)) return bad(why);
      run.seconds = static_cast<double>(n);
      secondsgiven = true;
    } else if (name == "--time") {
      if (!number("seconds as a 32-bit signed integer", INT32_MIN, INT32_MAX)) return bad(why);
      run.time = static_cast<std::int32_t>(n);
      timegiven = true;
    } else if (name == "--session") {
      if (!text("a replay script's file")) return bad(why);
      if (sessionfile || switching) return bad("one session at most: --session or --switches");
      sessionfile = value;
    } else if (name == "--switches") {
      if (!number("a seed, a number from 0", 0, INT64_MAX)) return bad(why);
      if (sessionfile || switching) return bad("one session at most: --session or --switches");
      seed = static_cast<std::uint64_t>(n);
      switching = true;
    } else if (name == "--frames") {
      // an empty name would put the frames at the top of the file system
      if (!text("a folder")) return bad(why);
      frames = value;
    } else if (name == "--guard") {
      if (!args.take(switches::words, [&](const char* v) { return (n = switches::parse(v)) >= 0; }, why))
        return bad(why);
      guard = n == 1;
    } else if (name == "--small") {
      if (!args.plain(why)) return bad(why);
      run.small = true;
    } else if (name == "--gif") {
      return bad("--gif comes first: lumivex-flash --gif FILE...");
    } else if (a.size() > 1 && a[0] == '-') {
      return bad(args.unknown("--speed, --hz, --seconds, --time, --session, --switches, --frames, --guard, --small, "
                              "--gif, --help, --version"));
    } else if (picture >= 0) {
      return bad("unexpected argument " + a + ": one picture at most");
    } else if ((picture = pictures::find(a)) < 0) {
      return bad(a + " is not a picture: menu, 1 to 8 or a display's name (shades, windows, weave, scribble, "
                     "random-walk-1, random-walk-2, texture, twinkle)");
    }
  }
  if (picture < 0 && !sessionfile && !switching) return bad("no picture: menu, 1 to 8 or a display's name");
  run.picture = picture < 0 ? 0 : picture;
  if (sessionfile) {
    std::string why;
    double length = 0;
    if (!readsession(sessionfile, run, timegiven, length, why)) {
      std::fprintf(stderr, "lumivex-flash: %s\n", why.c_str());
      return 2;
    }
    if (!secondsgiven) run.seconds = length;
  }
  if (switching) run.session = present::switches(seed, run.speed, run.seconds);
  std::string failed;
  std::vector<std::uint32_t> model(static_cast<std::size_t>(flash::gridw) * flash::gridh);
  const present::Outcome o = present::replay(run, [&](long k, const vga::Frame& f, const std::uint32_t* shown) {
    if (!frames) return;
    char file[32];
    std::snprintf(file, sizeof file, "/frame-%05ld.png", k);
    const std::string path = std::string(frames) + file;
    std::string err;
    // What a window shows, on the grid: guarded, or the model's colours.
    if (!guard) flash::togrid(f, model.data());
    if (!snapshot::writergb(path.c_str(), flash::gridw, flash::gridh, guard ? shown : model.data(), err)) {
      failed = "cannot write " + streams::printable(path) + ": " + err;
      throw 2;  // the run ends here: present::replay catches it
    }
  });
  if (!failed.empty()) {
    std::fprintf(stderr, "lumivex-flash: %s\n", failed.c_str());
    return 2;
  }
  std::printf("%s at %lld passes/s, %d Hz, %ld frames, time %d", pictures::name(run.picture),
              static_cast<long long>(run.speed), run.hz, o.frames, run.time);
  if (sessionfile || switching)
    std::printf(", a session of %zu key presses, %d switch%s of size", run.session.size(), o.switches,
                o.switches == 1 ? "" : "es");
  std::printf("\n");
  print("model", o.model);
  printsingle(o.model);
  print("guarded", o.guarded);
  printsingle(o.guarded);
  if (run.small) {
    const int sw = std::max(1, flash::gridw / 6), sh = std::max(1, (flash::gridh + 5) / 6);
    std::printf("  regions of a sixth of the screen (%d and %d x %d), which the limit does not judge:\n", sw,
                std::max(1, (flash::gridw + 5) / 6), sh);
    print("model", o.model.small);
    print("guarded", o.guarded.small);
  }
  std::printf("  the guard shows %.2f %% of the pixels exactly as the model; the rest differ by %.1f of 255 a channel;\n"
              "  the longest a pixel showed other than the model: %.2f s\n",
              100 * o.same, o.diff, o.hold);
  std::printf("  the look: %.2f %% of the pixels shown exactly, %.2f %% visibly off (CIELAB dE76 above 10); the longest\n"
              "  held (one colour, visibly off): %.2f s; %ld of %ld frames more than a tenth visibly off\n",
              100 * o.look.exact, 100 * o.look.off, o.look.held, o.look.offframes, o.frames);
  return written((guard ? o.guarded : o.model).pass() ? 0 : 1);
}
