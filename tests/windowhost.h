// The window's suite's fixture: lumivex in a real window under Xvfb,
// started by the test (xrun.h), and what its tests ask of the window: its
// title, its picture, keys typed and pressed, the files it writes.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hosts/shared/formats/gifread.h"
#include "tests/gifread.h"
#include "tests/pngread.h"
#include "tests/xrun.h"

// Xlib last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

namespace windowhost {

using namespace xrun;

// Pixels where two shots differ, and the box around them; n is -1 for
// shots of two sizes.
struct Diff {
  int n = 0, x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};
inline Diff differ(const Shot& s, const Shot& still) {
  Diff d;
  if (s.w != still.w || s.h != still.h) return Diff{-1};
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x)
      if (s.at(x, y) != still.at(x, y)) {
        ++d.n;
        d.x0 = std::min(d.x0, x), d.y0 = std::min(d.y0, y), d.x1 = std::max(d.x1, x), d.y1 = std::max(d.y1, y);
      }
  return d;
}

class WindowHost : public Suite {
 public:
  // Starts lumivex with these settings (args, and the descriptors closed,
  // the signals ignored and the file size limit a test sets). Unless first,
  // a run before has left its remembered choices (none): the start is not
  // the first ever.
  void start(std::vector<std::string> env = {"LUMIVEX_WINDOW=1"}, bool display = true) {
    if (!first) {
      fs::create_directories(state().parent_path());
      if (!fs::exists(state())) std::ofstream(state()) << "# a run before this one\n";
    }
    launch(args, std::move(env), display, [this] {
      for (int fd : closed) ::close(fd);
      for (int sig : ignored) signal(sig, SIG_IGN);
      if (fsize > 0) {
        const rlimit lim{static_cast<rlim_t>(fsize), static_cast<rlim_t>(fsize)};
        setrlimit(RLIMIT_FSIZE, &lim);
      }
    });
  }
  // The remembered choices in the test's home.
  fs::path state() const { return home() / ".local/state/lumivex/remembered"; }

  // The program's window, once it is mapped.
  ::Window window(std::chrono::milliseconds within = patience) { return lumivexwindow(dpy, within); }
  std::string title(::Window w) {
    char* name = nullptr;
    std::string t;
    if (XFetchName(dpy, w, &name) && name) {
      t = name;
      XFree(name);
    }
    return t;
  }
  // Whether the window's title comes to hold part within the time; the title
  // follows what the program says elsewhere (standard error, the screen) a
  // moment later on a loaded machine.
  bool titled(const std::string& part, std::chrono::milliseconds within = patience) {
    const auto until = std::chrono::steady_clock::now() + within;
    while (title(window()).find(part) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
  // The window is looked up afresh each time: SDL may make it anew (for its
  // renderer, or for full screen) after it has first appeared.
  Shot grab() { return xrun::grab(dpy, window(1000ms)); }  // shows() looks again
  void keys(const std::string& line) {
    XSetInputFocus(dpy, window(), RevertToParent, CurrentTime);
    XSync(dpy, False);
    xdotool(line);
  }
  void close() {
    const ::Window w = window();
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &e);
    XFlush(dpy);
  }
  // The three places the program can be when something happens to it, and
  // the xdotool lines that bring it there from the menu.
  struct Where {
    const char* name;
    const char* typed;
  };
  static constexpr Where wheres[] = {{"menu drift", nullptr}, {"line entry", "type 4"}, {"display", "type 3\nkey Return"}};
  // Types the lines and waits until the window shows the program there: the
  // 4 echoed on the prompt's line, or a display.
  void goto_(const Where& where) {
    if (!where.typed) return;
    EXPECT_FALSE(echoed(grab())) << "nothing typed yet";
    std::istringstream in(where.typed);
    for (std::string l; std::getline(in, l);) keys(l);
    if (std::string(where.name) == "line entry") EXPECT_TRUE(shows(echoed)) << where.name;
    else EXPECT_TRUE(shows(picture)) << where.name;
  }
  // The menu with a digit echoed after the prompt: the window is 4:3, the
  // menu's 640 x 200 filling it, the prompt on text row 11 and the first
  // digit typed in column 1, in the menu's white.
  static bool echoed(const Shot& s) {
    if (!menu(s)) return false;
    const int pw = std::min(s.w, s.h * 4 / 3), ph = pw * 3 / 4, x0 = (s.w - pw) / 2, y0 = (s.h - ph) / 2;
    int n = 0;
    for (int y = y0 + 11 * 8 * ph / 200; y < y0 + 12 * 8 * ph / 200; ++y)
      for (int x = x0 + 8 * pw / 640; x < x0 + 2 * 8 * pw / 640; ++x)
        n += s.px[static_cast<std::size_t>(y * s.w + x)] == 0xFFFFFF;
    return n > 10;
  }
  // lumivex at 2 passes a second in the line entry, as lineentry() waits
  // for it, looked at again: the picture then, or an empty one if it moved
  // (or never came); its window in w.
  Shot atstillentry(::Window& w) {
    args = {"--speed", "2"};
    w = atmenu();
    if (!w) return {};
    Shot still = lineentry();  // nothing moves
    return !still.px.empty() && differ(grab(), still).n == 0 ? still : Shot{};
  }
  // Types 4 at the menu and waits for the line entry: the echo shown, and
  // nothing moving (the drift has stopped; the frame stays as it is). The
  // still picture, or an empty one if it never settles.
  Shot lineentry() {
    EXPECT_FALSE(echoed(grab())) << "nothing typed yet";
    keys("type 4");
    return shows(echoed) ? settled() : Shot{};
  }
  // Waits until the window stops changing (two looks 300 ms apart alike):
  // what it then shows, or an empty picture if it never settles.
  Shot settled() {
    const auto until = std::chrono::steady_clock::now() + patience;
    Shot last = grab();
    while (std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(300ms);
      Shot now = grab();
      if (!now.px.empty() && now.w == last.w && now.h == last.h && now.px == last.px) return now;
      last = std::move(now);
    }
    return {};
  }

  // The CPU time the program's own thread (the process's first) has had, in
  // seconds: how far it has run whatever the machine's load.
  double cpu() const {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
    const std::string all((std::istreambuf_iterator<char>(in)), {});
    const auto close = all.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(all.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {  // fields 14 and 15: user and system time
      if (i == 14) utime = std::stoull(f);
      if (i == 15) stime = std::stoull(f);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
  }

  // The frames a recording has written so far into its new file (hidden,
  // .lumivex-XXXXXX, until it is put in place when the recording ends):
  // the images whose data is complete, read as far as the file goes.
  static long framesin(const std::string& b) {
    std::size_t at = 6 + 7;
    if (b.size() < at) return 0;
    const unsigned char flags = static_cast<unsigned char>(b[10]);
    if (flags & 0x80) at += 3u << ((flags & 7) + 1);
    long frames = 0;
    auto blocks = [&] {  // sub-blocks up to the empty one; false if the file ends first
      while (at < b.size()) {
        const std::size_t n = static_cast<unsigned char>(b[at]);
        at += 1 + n;
        if (n == 0) return at <= b.size();
      }
      return false;
    };
    while (at < b.size()) {
      const unsigned char kind = static_cast<unsigned char>(b[at]);
      if (kind == 0x21) {  // an extension: its label, then its blocks
        at += 2;
        if (!blocks()) break;
      } else if (kind == 0x2C) {  // an image: its descriptor, a local table, the code size, the data
        if (at + 10 > b.size()) break;
        const unsigned char local = static_cast<unsigned char>(b[at + 9]);
        at += 10;
        if (local & 0x80) at += 3u << ((local & 7) + 1);
        at += 1;
        if (!blocks()) break;
        ++frames;
      } else {
        break;  // the trailer, or what is not there yet
      }
    }
    return frames;
  }
  // Waits until the recording running in folder has written n frames.
  bool recorded(long n, const fs::path& folder) {
    const auto until = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < until) {
      std::error_code ec;
      for (auto& e : fs::directory_iterator(folder, ec)) {
        if (e.path().filename().string().rfind(".lumivex-", 0) != 0) continue;
        std::ifstream in(e.path(), std::ios::binary);
        if (framesin(std::string((std::istreambuf_iterator<char>(in)), {})) >= n) return true;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // Starts lumivex and waits for its menu: the window, or 0.
  ::Window atmenu(std::vector<std::string> env = {"LUMIVEX_WINDOW=1"}) {
    start(std::move(env));
    const ::Window w = window();
    return w && shows(menu) ? w : 0;
  }
  static bool menu(const Shot& s) { return colours(s) > 1 && count(s, 0xFFFFFF) > 2000; }

  // Waits until the window shows what the test wants.
  using Suite::shows;
  template <class F>
  bool shows(F want, std::chrono::milliseconds within = patience) {
    const auto until = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < until) {
      if (want(grab())) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // A file of the program's whose name ends so, once it is there: "" if none
  // comes.
  fs::path waitfor(const std::string& ending) {
    const auto until = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < until) {
      for (auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n.rfind("lumivex-", 0) == 0 && n.size() > ending.size() && n.substr(n.size() - ending.size()) == ending)
          return e.path();
      }
      std::this_thread::sleep_for(50ms);
    }
    return {};
  }

  // XTest's key presses, as a keyboard makes them (libXtst, loaded when
  // first asked for): false when the library is not there.
  using Fake = int (*)(Display*, unsigned, int, unsigned long);
  static Fake xtest() {
    static void* lib = dlopen("libXtst.so.6", RTLD_NOW);
    return lib ? reinterpret_cast<Fake>(dlsym(lib, "XTestFakeKeyEvent")) : nullptr;
  }
  static void press(KeySym k) {
    const unsigned code = XKeysymToKeycode(dpy, k);
    xtest()(dpy, code, True, 0);
    xtest()(dpy, code, False, 0);
    XFlush(dpy);
  }
  // The menu's first lines in window w: white text in its top left corner.
  static bool menutext(::Window w) {
    XImage* im = XGetImage(dpy, w, 0, 0, 200, 40, AllPlanes, ZPixmap);
    if (!im) return false;
    int n = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 200; ++x) n += (XGetPixel(im, x, y) & 0xFFFFFF) == 0xFFFFFF;
    XDestroyImage(im);
    return n > 150;
  }

  template <class Cases>
  void whole(const Cases& cases);

  std::vector<std::string> args;  // lumivex's command line
  std::vector<int> closed;        // standard descriptors closed when it starts
  std::vector<int> ignored;       // signals ignored when it starts
  long fsize = 0;                 // a file size limit in bytes, when not 0
  bool first = false;             // the first start ever: nothing remembered yet
};

}  // namespace windowhost
