// lumivex-flash: the flash meter on the frames a window would present. Runs
// the menu or a display on the scripted core at a speed and a refresh rate,
// measures the model's frames and the frames the flash guard shows, and can
// write either as PNG files.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hosts/shared/formats/gif.h"
#include "hosts/shared/input/pictures.h"
#include "hosts/shared/formats/snapshot.h"
#include "hosts/replay/present.h"
#include "machine/host.h"

namespace host {
// The run ends when its frames are taken; present::measure catches this.
void quit(int status) { throw status; }
}  // namespace host

namespace {

const char* usage =
    "usage: lumivex-flash PICTURE [--speed N] [--hz N] [--seconds S] [--time T] [--frames DIR] [--guard on|off]\n"
    "  PICTURE    menu, 1 to 8, or a display's name (shades, windows, weave, scribble,\n"
    "             random-walk-1, random-walk-2, texture, twinkle)\n"
    "  --speed N  passes a second (default 1000)\n"
    "  --hz N     frames a second, the screen's refresh (default 60)\n"
    "  --seconds S  how long (default 10)\n"
    "  --time T   what the program's clock reads, its seed (default 1766361600)\n"
    "  --frames DIR  write each frame shown as DIR/frame-NNNNN.png\n"
    "  --guard on|off  which frames --frames writes and the status judges (default on)\n"
    "       lumivex-flash --gif FILE...\n"
    "  measures GIF files as they play, each frame for its delay\n"
    "Exit status: 0 if the frames judged pass, 1 if they flash above the limit, 2 for bad usage\n"
    "or a GIF that cannot be read.\n";

bool number(const char* s, long long lo, long long hi, long long& v) {
  if (!s || !*s) return false;
  char* end = nullptr;
  errno = 0;
  v = std::strtoll(s, &end, 10);
  return errno == 0 && *end == '\0' && v >= lo && v <= hi;
}

void print(const char* what, const flash::Result& r) {
  std::printf("  %-8s general %d flashes/s over a quarter of a region, %.0f %% of a region above three; "
              "red %d, %.0f %%: %s\n",
              what, r.general.rate, 100 * r.general.area, r.red.rate, 100 * r.red.area,
              r.pass() ? "passes" : "FAILS");
}

}  // namespace

// Each GIF as it plays; 1 if any fails, 2 if any cannot be read.
int gifs(int argc, char** argv) {
  int status = 0;
  for (int i = 2; i < argc; ++i) {
    flash::Result r;
    std::string err;
    int fps = 0;
    if (!gif::measure(argv[i], r, err, &fps)) {
      std::fprintf(stderr, "lumivex-flash: cannot read %s: %s\n", argv[i], err.c_str());
      status = 2;
      continue;
    }
    std::printf("%s: %ld frames of the meter at %d a second\n", argv[i], r.frames, fps);
    print("shown", r);
    if (!r.pass() && status == 0) status = 1;
  }
  return status;
}

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--gif") == 0) {
    if (argc == 2) {
      std::fputs(usage, stderr);
      return 2;
    }
    return gifs(argc, argv);
  }
  present::Run run;
  const char* frames = nullptr;
  bool guard = true;
  int picture = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    long long n = 0;
    auto bad = [&](const char* what) {
      std::fprintf(stderr, "lumivex-flash: %s %s\n%s", a.c_str(), what, usage);
      return 2;
    };
    if (a == "--help") {
      std::fputs(usage, stdout);
      return 0;
    } else if (a == "--speed") {
      if (!number(v, 1, 1000000000, n)) return bad("takes passes a second, 1 to 1000000000");
      run.speed = n;
      ++i;
    } else if (a == "--hz") {
      if (!number(v, 1, 1000, n)) return bad("takes frames a second, 1 to 1000");
      run.hz = static_cast<int>(n);
      ++i;
    } else if (a == "--seconds") {
      if (!number(v, 1, 3600, n)) return bad("takes whole seconds, 1 to 3600");
      run.seconds = static_cast<double>(n);
      ++i;
    } else if (a == "--time") {
      if (!number(v, INT32_MIN, INT32_MAX, n)) return bad("takes seconds as a 32-bit signed integer");
      run.time = static_cast<std::int32_t>(n);
      ++i;
    } else if (a == "--frames") {
      if (!v) return bad("takes a folder");
      frames = v;
      ++i;
    } else if (a == "--guard") {
      if (!v || (std::strcmp(v, "on") && std::strcmp(v, "off"))) return bad("takes on or off");
      guard = std::strcmp(v, "on") == 0;
      ++i;
    } else if (picture < 0 && pictures::find(a) >= 0) {
      picture = pictures::find(a);
    } else {
      return bad("is not a picture or an option");
    }
  }
  if (picture < 0) {
    std::fputs(usage, stderr);
    return 2;
  }
  run.picture = picture;
  std::string failed;
  const present::Outcome o = present::measure(run, [&](long n, const vga::Frame& f, const std::uint32_t* shown) {
    if (!frames || !failed.empty()) return;
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%05ld.png", n);
    const std::string path = std::string(frames) + name;
    std::string err;
    const bool ok = guard ? snapshot::writergb(path.c_str(), f.w, f.h, shown, err) : snapshot::write(path.c_str(), f, err);
    if (!ok) failed = "cannot write " + path + ": " + err;
  });
  if (!failed.empty()) {
    std::fprintf(stderr, "lumivex-flash: %s\n", failed.c_str());
    return 2;
  }
  std::printf("%s at %lld passes/s, %d Hz, %ld frames, time %d\n", pictures::name(picture),
              static_cast<long long>(run.speed), run.hz, o.frames, run.time);
  print("model", o.model);
  print("guarded", o.guarded);
  std::printf("  the guard shows %.2f %% of the pixels exactly as the model; the rest differ by %.1f of 255 a channel\n",
              100 * o.same, o.diff);
  return (guard ? o.guarded : o.model).pass() ? 0 : 1;
}
