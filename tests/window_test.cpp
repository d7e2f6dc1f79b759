// lumivex in a real window under Xvfb, started by the test: the window and
// its title, pictures on the screen, keys, closing, signals, no display.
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

using namespace xrun;

namespace {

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


TEST_F(WindowHost, MenuDisplayMenuAndExit) {
  start();
  const ::Window w = window();
  ASSERT_NE(w, 0u) << err();
  EXPECT_EQ(title(w).rfind("lumivex", 0), 0u);
  EXPECT_NE(title(w).find("normal speed"), std::string::npos) << title(w);
  EXPECT_TRUE(shows(menu)) << "the menu's white text";
  keys("type 1");
  keys("key Return");
  EXPECT_TRUE(shows(picture)) << "Shades in many colours";
  keys("key x");
  EXPECT_TRUE(shows(menu)) << "back at the menu";
  keys("type 0");
  keys("key Return");
  EXPECT_EQ(ended(), 0) << err();
}

TEST_F(WindowHost, StartsFullScreenByDefault) {
  start({});
  const ::Window w = window();
  ASSERT_NE(w, 0u) << err();
  EXPECT_TRUE(shows([](const Shot& s) { return s.w == 1024 && s.h == 768 && menu(s); })) << grab().w;
  // 4:3 in a 4:3 screen: no bars, white text near the top-left corner
  const Shot s = grab();
  ASSERT_EQ(s.w, 1024);
  int white = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 200; ++x) white += s.px[static_cast<std::size_t>(y * s.w + x)] == 0xFFFFFF;
  EXPECT_GT(white, 50);
  kill(pid, SIGTERM);
  EXPECT_EQ(ended(), 143);
}

TEST_F(WindowHost, HostKeysFullScreenAndSpeed) {
  start({});
  const ::Window w = window();
  ASSERT_NE(w, 0u) << err();
  ASSERT_TRUE(shows([](const Shot& s) { return s.w == 1024 && menu(s); }));
  keys("key alt+Return");  // to a window of its own size, the picture kept 4:3
  EXPECT_TRUE(shows([](const Shot& s) { return s.w == 640 && s.h == 480 && menu(s); })) << grab().w;
  keys("key alt+Return");  // and back to the whole screen
  EXPECT_TRUE(shows([](const Shot& s) { return s.w == 1024 && s.h == 768 && menu(s); })) << grab().w;
  keys("key ctrl+F12");
  EXPECT_TRUE(titled("speed x2")) << title(window());
  keys("key ctrl+F11 ctrl+F11");
  EXPECT_TRUE(titled("speed x1/2")) << title(window());
  // none of them reached the program: the menu still waits for its first key
  keys("key Return");
  EXPECT_EQ(ended(), 0);
}

TEST_F(WindowHost, MaxSpeed) {
  start({"LUMIVEX_WINDOW=1", "LUMIVEX_SPEED=max", "LUMIVEX_STATS=1"});
  const ::Window w = window();
  ASSERT_NE(w, 0u) << err();
  EXPECT_NE(title(w).find("max"), std::string::npos) << title(w);
  ASSERT_TRUE(shows(menu));
  keys("type 8");
  keys("key Return");
  EXPECT_TRUE(shows(picture));
  keys("key x");
  EXPECT_TRUE(shows(menu));
  keys("type 0");
  keys("key Return");
  EXPECT_EQ(ended(), 0);
  EXPECT_NE(err().find("key tests"), std::string::npos) << err();
}

TEST_F(WindowHost, ClosingTheWindowEndsTheProgram) {
  for (const auto& where : wheres) {
    const ::Window w = atmenu();
    ASSERT_NE(w, 0u) << err();
    goto_(where);
    close();
    EXPECT_EQ(ended(), 0) << where.name << err();
    stop();
  }
}

TEST_F(WindowHost, SignalsEndTheProgramWhereverItIs) {
  for (const auto& where : wheres) {
    for (auto [sig, want] : {std::pair{SIGTERM, 143}, std::pair{SIGINT, 130}}) {
      const ::Window w = atmenu();
      ASSERT_NE(w, 0u) << err();
      goto_(where);
      kill(pid, sig);
      EXPECT_EQ(ended(), want) << where.name << " " << err();
      stop();
    }
  }
}

TEST_F(WindowHost, TenThousandKeysDuringADisplay) {
  const ::Window w = atmenu();
  ASSERT_NE(w, 0u) << err();
  keys("type 4");
  keys("key Return");
  ASSERT_TRUE(shows(picture));
  // The first stops the display; the menu drops what is waiting; the rest
  // become a line (at most 127 of them) and many are dropped by the full
  // keyboard buffer. Nothing breaks, and Esc, 0 and Enter still end it.
  keys("type --delay 0 " + std::string(10000, 'k'));
  EXPECT_EQ(ended(100ms), -1) << err();
  // all of them taken: the line shown, and nothing more coming to it
  EXPECT_TRUE(shows(echoed)) << err();
  EXPECT_FALSE(settled().px.empty());
  keys("key Escape");
  keys("type 0");
  keys("key Return");
  EXPECT_EQ(ended(), 0) << err();
}

TEST_F(WindowHost, ResizeStormDuringADisplay) {
  const ::Window w = atmenu();
  ASSERT_NE(w, 0u) << err();
  keys("type 1");
  keys("key Return");
  ASSERT_TRUE(shows(picture));
  for (int i = 0; i < 150; ++i) {
    const ::Window cur = window();
    XResizeWindow(dpy, cur, static_cast<unsigned>(100 + (i * 37) % 900), static_cast<unsigned>(60 + (i * 53) % 700));
    XFlush(dpy);
    if (i % 10 == 0) std::this_thread::sleep_for(10ms);
  }
  XResizeWindow(dpy, window(), 800, 500);
  XFlush(dpy);
  // Still drawing, at the new size, with bars beside the 4:3 picture.
  EXPECT_TRUE(shows([](const Shot& s) {
    return s.w == 800 && s.h == 500 && picture(s) && s.px[10] == 0 && s.px[static_cast<std::size_t>(250 * 800 + 400)] != 0;
  })) << err();
  keys("key x");
  ASSERT_TRUE(shows(menu));
  keys("type 0");
  keys("key Return");
  EXPECT_EQ(ended(), 0) << err();
}

TEST_F(WindowHost, HiddenItKeepsRunningAndShowsAgain) {
  const ::Window w = atmenu({"LUMIVEX_WINDOW=1", "LUMIVEX_STATS=1"});
  ASSERT_NE(w, 0u) << err();
  keys("type 5");
  keys("key Return");
  ASSERT_TRUE(shows(picture));
  XUnmapWindow(dpy, window());
  XFlush(dpy);
  std::this_thread::sleep_for(2000ms);
  EXPECT_EQ(ended(10ms), -1) << "still running while hidden";
  // find it again among the unmapped windows and show it
  ::Window hidden = xrun::titled(dpy, DefaultRootWindow(dpy), "lumivex", false);
  ASSERT_NE(hidden, 0u);
  XMapWindow(dpy, hidden);
  XFlush(dpy);
  EXPECT_TRUE(shows(picture)) << "drawn again once shown";
  keys("key x");
  ASSERT_TRUE(shows(menu));
  keys("key Return");
  EXPECT_EQ(ended(), 0);
  // The walk went on at its pace while hidden, and frames were handed over
  // then but not drawn: some 120 in two seconds, and more than 30 even
  // where a loaded machine gives the program one frame in three.
  const std::string e = err();
  auto number_before = [&](const std::string& what) {
    const auto at = e.find(what);
    if (at == std::string::npos) return -1.0;
    auto from = e.rfind(' ', at - 1);
    from = from == std::string::npos ? 0 : from + 1;
    const std::string n = e.substr(from, at - from);
    return std::atof(n.substr(n.find('(') == std::string::npos ? 0 : n.find('(') + 1).c_str());
  };
  const double rate = number_before("/s), ");  // key tests a second
  const double handed = number_before(" frames handed over");
  const auto p = e.find("presented ");
  ASSERT_NE(p, std::string::npos) << e;
  const double drawn = std::atof(e.c_str() + p + 10);
  EXPECT_GT(rate, 500) << e;  // the line entry's wait is in the average too
  EXPECT_GT(handed - drawn, 30) << e;
}

TEST_F(WindowHost, CtrlCEndsTheProgramAt130) {
  const ::Window w = atmenu();
  ASSERT_NE(w, 0u) << err();
  keys("type 2");
  keys("key Return");
  ASSERT_TRUE(shows(picture));
  keys("key ctrl+c");
  EXPECT_EQ(ended(), 130);
}

TEST_F(WindowHost, ScreenshotKey) {
  const ::Window w = atmenu();
  ASSERT_NE(w, 0u) << err();
  // Links planted under the names of the next seconds' screenshots are
  // never followed: the shots get names of their own.
  std::ofstream(dir / "target.txt") << "keep me";
  for (int k = 0; k < patience / 1000ms; ++k) {
    const std::time_t t = std::time(nullptr) + k;
    std::tm tm{};
    localtime_r(&t, &tm);
    char name[64];
    std::strftime(name, sizeof name, "lumivex-%Y%m%d-%H%M%S.png", &tm);
    fs::create_symlink("target.txt", dir / name);
  }
  keys("key ctrl+F5");
  keys("key ctrl+F5");  // two in the same second: two files
  const auto until = std::chrono::steady_clock::now() + patience;
  std::vector<fs::path> shots;
  while (shots.size() < 2 && std::chrono::steady_clock::now() < until) {
    shots.clear();
    for (auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().rfind("lumivex-", 0) == 0 && !fs::is_symlink(e.path()))
        shots.push_back(e.path());
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(shots.size(), 2u) << err();
  for (const auto& s : shots) {
    EXPECT_EQ(s.extension(), ".png");
    EXPECT_GT(fs::file_size(s), 100u);
    const Png p = readpng(s.string());
    EXPECT_TRUE(p.ok && p.w == 1280 && p.h == 960) << p.w << " x " << p.h << ": 4:3 in square pixels";
    EXPECT_EQ(p.plte.size(), 16u) << "indexed, the menu's palette";
    EXPECT_NE(err().find(s.string()), std::string::npos) << err();
  }
  std::ifstream target(dir / "target.txt");
  std::string kept;
  std::getline(target, kept);
  EXPECT_EQ(kept, "keep me");
  // the host key is not a key of the program: the menu is still waiting
  EXPECT_EQ(ended(300ms), -1);
  keys("key Return");
  EXPECT_EQ(ended(), 0);
}

// Started with standard streams closed, a screenshot and a recording say
// their names into /dev/null, not into the X connection that would take
// the number of a closed one: the program runs on and ends as it should.
TEST_F(WindowHost, ClosedStandardStreamsAreNotTheDisplays) {
  for (std::vector<int> fds : {std::vector<int>{2}, std::vector<int>{0, 1, 2}}) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    closed = fds;
    const ::Window w = atmenu();
    ASSERT_NE(w, 0u) << fds.size();
    keys("key ctrl+F5");
    EXPECT_FALSE(waitfor(".png").empty()) << fds.size();
    keys("key ctrl+shift+F5");
    EXPECT_TRUE(titled(" - recording")) << fds.size();
    EXPECT_TRUE(recorded(1, dir)) << fds.size();
    keys("key ctrl+shift+F5");
    EXPECT_FALSE(waitfor(".gif").empty()) << fds.size();
    keys("type 1");
    keys("key Return");
    EXPECT_TRUE(shows(picture)) << fds.size() << ": the keys reach it";
    close();
    EXPECT_EQ(ended(), 0) << fds.size();
    stop();
  }
  closed.clear();
}

// A signal ignored when it starts (nohup's SIGHUP, a background job's
// SIGINT) stays ignored; the others still end it.
TEST_F(WindowHost, ASignalIgnoredAtTheStartStaysIgnored) {
  ignored = {SIGHUP, SIGINT};
  const ::Window w = atmenu();
  ignored.clear();
  ASSERT_NE(w, 0u) << err();
  kill(pid, SIGHUP);
  kill(pid, SIGINT);
  ASSERT_EQ(ended(500ms), -1) << err();  // (ended, pid is 0: nothing more is sent)
  kill(pid, SIGUSR1);
  EXPECT_EQ(ended(), 138) << err();
}

// The command line: a display chosen at start-up as if its number and Enter
// were typed, the menu back when a key stops it; an option wins over its
// variable (--fullscreen over LUMIVEX_WINDOW=1).
TEST_F(WindowHost, StartsInTheDisplayGivenAndComesBackToTheMenu) {
  args = {"--fullscreen", "--display", "Shades"};
  start({"LUMIVEX_WINDOW=1"});
  ASSERT_NE(window(), 0u) << err();
  EXPECT_TRUE(shows([](const Shot& s) { return s.w == 1024 && s.h == 768 && picture(s); })) << grab().w;
  keys("key x");
  EXPECT_TRUE(shows(menu)) << "back at the menu";
  keys("type 0");
  keys("key Return");
  EXPECT_EQ(ended(), 0) << err();
}

// A key in a display brings the menu back within about a frame and a draw:
// the key ends the host's wait for the next frame, and the key test after
// it (the menu's discard loop ends with one) comes at once. Pressed with
// XTest as a keyboard would, timed until the window shows the menu's text.
// Three frames and more, as a host that sleeps through them takes, fail.
TEST_F(WindowHost, AKeyInADisplayBringsTheMenuBackWithinAboutAFrame) {
  if (!xtest()) GTEST_SKIP() << "no XTest library";
  // The pace alone, the flash guard off: switching every 0.6 s, the guard
  // rightly holds a switch back where it would complete a region's sixth
  // transition in a second (a person pressing keys that fast is shown no
  // flashes), which is no part of how soon the program sees the key.
  const ::Window w = atmenu({"LUMIVEX_WINDOW=1", "LUMIVEX_FLASH_GUARD=0"});
  ASSERT_NE(w, 0u) << err();
  auto text = [&] { return menutext(w); };
  XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
  std::vector<double> ms;
  for (int i = 0; i < 9; ++i) {
    press(XK_1);
    press(XK_Return);
    ASSERT_TRUE(shows(picture)) << "Shades, time " << i;
    ASSERT_FALSE(text());
    std::this_thread::sleep_for(300ms);
    const auto t0 = std::chrono::steady_clock::now();
    press(XK_x);
    while (!text() && std::chrono::steady_clock::now() - t0 < 2000ms) {
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    std::this_thread::sleep_for(300ms);
  }
  std::sort(ms.begin(), ms.end());
  // generous for a loaded machine: some 5 ms here on a quiet one, 42 to 62
  // when the host slept through three frames
  EXPECT_LT(ms[ms.size() / 2], 35.0) << "median of " << ms.front() << " to " << ms.back() << " ms";
  keys("type 0");
  keys("key Return");
  EXPECT_EQ(ended(), 0) << err();
}

// The same counted in the program's passes: at 1 pass a second, a key
// pressed half way between two passes brings the menu back long before the
// next pass is due (the key test after the key is granted at once, from the
// next pass's share). A host that waits for that pass takes half a second;
// the bound is a quarter of one. The pace starts when the display is
// chosen (the line entry's wait ends it), so the key comes 1.5 passes in.
TEST_F(WindowHost, AKeyInADisplayBringsTheMenuBackBeforeItsNextPass) {
  if (!xtest()) GTEST_SKIP() << "no XTest library";
  args = {"--speed", "1"};
  const ::Window w = atmenu();
  ASSERT_NE(w, 0u) << err();
  auto text = [&] { return menutext(w); };
  auto until = [&](bool want) {
    const auto t0 = std::chrono::steady_clock::now();
    while (text() != want)
      if (std::chrono::steady_clock::now() - t0 > 3000ms) return false;
    return true;
  };
  XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
  std::vector<double> passes;
  for (int i = 0; i < 5; ++i) {
    press(XK_1);
    press(XK_Return);
    ASSERT_TRUE(until(false)) << "Shades, time " << i;
    std::this_thread::sleep_for(1500ms);
    const auto t0 = std::chrono::steady_clock::now();
    press(XK_x);
    ASSERT_TRUE(until(true)) << "the menu, time " << i;
    passes.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(passes.begin(), passes.end());
  EXPECT_LT(passes[passes.size() / 2], 0.25) << "median of " << passes.front() << " to " << passes.back() << " passes";
  keys("type 0");
  keys("key Return");
  EXPECT_EQ(ended(), 0) << err();
}

// Pixels where two shots differ, and the box around them; n is -1 for
// shots of two sizes.
struct Diff {
  int n = 0, x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};
Diff differ(const Shot& s, const Shot& still) {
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

// A notice is drawn over the picture by the window, never into the frame:
// in the line entry (a still frame) a screenshot's notice shows in the top
// left corner and goes after about two seconds, and a second screenshot
// taken while the first one's notice shows is the same file.
TEST_F(WindowHost, NoticesShowOverThePictureNeverInIt) {
  args = {"--speed", "2"};
  const ::Window w = atmenu();
  ASSERT_NE(w, 0u) << err();
  const Shot still = lineentry();  // nothing moves
  ASSERT_FALSE(still.px.empty()) << "the line entry";
  auto diff = [&](const Shot& s) { return differ(s, still); };
  ASSERT_EQ(diff(grab()).n, 0) << "the line entry is still";
  auto shots = [&] {
    std::vector<fs::path> v;
    for (auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().rfind("lumivex-", 0) == 0) v.push_back(e.path());
    std::sort(v.begin(), v.end());
    return v;
  };
  keys("key ctrl+F5");
  Diff d;
  ASSERT_TRUE(shows([&](const Shot& s) { return (d = diff(s)).n > 200; })) << "a notice appears";
  // the notice's box: the top left corner of the 640 x 480 picture, one text line high
  // (as wide as "saved " and the file's whole path, which the notice gives)
  const std::size_t said = std::min<std::size_t>(std::string("saved " + dir.string() + "/lumivex-YYYYMMDD-HHMMSS.png").size(), 100);
  EXPECT_LE(d.x0, 12);
  EXPECT_LE(d.y0, 12);
  EXPECT_LT(d.y1, 40);
  EXPECT_LT(d.x1, static_cast<int>(4 + 8 * (said + 1))) << said;
  EXPECT_TRUE(titled("saved " + dir.string() + "/lumivex-")) << "the whole path: " << title(window());
  keys("key ctrl+F5");  // while the first notice shows
  const auto until = std::chrono::steady_clock::now() + patience;
  while (shots().size() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
  const auto files = shots();
  ASSERT_EQ(files.size(), 2u) << err();
  std::ifstream a(files[0], std::ios::binary), b(files[1], std::ios::binary);
  const std::string fa{std::istreambuf_iterator<char>(a), {}}, fb{std::istreambuf_iterator<char>(b), {}};
  EXPECT_GT(fa.size(), 100u);
  EXPECT_EQ(fa, fb) << "the second file holds no notice";
  // gone again after about two seconds, the picture as it was
  EXPECT_TRUE(shows([&](const Shot& s) { return diff(s).n == 0; })) << diff(grab()).n;
  // a speed key's notice: the speed in words, 1 pass a second the tenth
  // step below normal
  keys("key ctrl+F11");
  EXPECT_TRUE(shows([&](const Shot& s) { return diff(s).n > 100; })) << "the speed's notice";
  EXPECT_TRUE(titled("- speed x1/1024")) << title(window());
  keys("key BackSpace");
  keys("key Return");
  EXPECT_EQ(ended(), 0) << err();
}

// Every digit typed in the line entry shows in the window, and goes again
// with Backspace: a frame that differs from the last only in its pixels
// (the echo changes no colour) is drawn like any other. The echo's pixels
// lie on the prompt's line, after its "=".
TEST_F(WindowHost, TheLineEntryShowsEveryDigitTyped) {
  args = {"--speed", "2"};
  const ::Window w = atmenu();
  ASSERT_NE(w, 0u) << err();
  const Shot still = lineentry();  // with the first digit
  ASSERT_TRUE(menu(still));
  auto diff = [&](const Shot& s) { return differ(s, still); };
  // The window is 4:3, the menu's 640 x 200 filling it: the prompt is text
  // row 11, "4" column 1, the digit typed after it column 2.
  const double sx = still.w / 640.0, sy = still.h / 200.0;
  for (const char* digit : {"2", "7", "5"}) {
    Diff d;
    keys(std::string("type ") + digit);
    ASSERT_TRUE(shows([&](const Shot& s) { return (d = diff(s)).n > 10; })) << "the echo of " << digit;
    EXPECT_GE(d.y0, int(11 * 8 * sy) - 1) << digit;
    EXPECT_LE(d.y1, int(12 * 8 * sy) + 1) << digit;
    EXPECT_GE(d.x0, int(2 * 8 * sx) - 1) << digit;
    EXPECT_LE(d.x1, int(3 * 8 * sx) + 1) << digit;
    keys("key BackSpace");
    EXPECT_TRUE(shows([&](const Shot& s) { return diff(s).n == 0; })) << "the echo of " << digit << " gone";
  }
  keys("key BackSpace");
  keys("key Return");
  EXPECT_EQ(ended(), 0) << err();
}

// The window carries the icon the desktop has (64 pixels), colour for colour.
TEST_F(WindowHost, TheWindowHasTheIcon) {
  const ::Window w = atmenu();
  ASSERT_NE(w, 0u) << err();
  const Png icon = readpng(LUMIVEX_ICON);
  ASSERT_TRUE(icon.ok && icon.w == 64 && icon.h == 64);
  Atom type;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  ASSERT_EQ(XGetWindowProperty(dpy, window(), XInternAtom(dpy, "_NET_WM_ICON", False), 0, 1 << 20, False,
                               AnyPropertyType, &type, &format, &n, &after, &data),
            Success);
  ASSERT_NE(data, nullptr) << "no _NET_WM_ICON";
  const auto* v = reinterpret_cast<const unsigned long*>(data);  // format 32 comes as longs
  ASSERT_GE(n, 2u + 64 * 64);
  EXPECT_EQ(v[0], 64u);
  EXPECT_EQ(v[1], 64u);
  int wrong = 0;
  for (unsigned y = 0; y < 64; ++y)
    for (unsigned x = 0; x < 64; ++x) {
      const png_color c = icon.plte[icon.at(x, y)];
      const unsigned long want = 0xFF000000ul | static_cast<unsigned long>(c.red) << 16 | c.green << 8 | c.blue;
      wrong += (v[2 + y * 64 + x] & 0xFFFFFFFFul) != want;
    }
  EXPECT_EQ(wrong, 0);
  XFree(data);
  keys("key Return");
  EXPECT_EQ(ended(), 0) << err();
}

// A click on a menu line chooses it, in the drift and during the line entry;
// a click in a display brings the menu back; a click elsewhere on the menu
// types nothing; a click on "(0) Exit program" ends.
TEST_F(WindowHost, ClicksChooseMenuLinesAndStopDisplays) {
  const ::Window w = atmenu();
  ASSERT_NE(w, 0u) << err();
  // The line's row of 8 of the menu's 200, in the 4:3 picture of the window.
  auto click = [&](int row) {
    XWindowAttributes at;
    ASSERT_TRUE(XGetWindowAttributes(dpy, window(), &at));
    const int pw = std::min(at.width, at.height * 4 / 3), ph = pw * 3 / 4;
    const int x = (at.width - pw) / 2 + pw / 3, y = (at.height - ph) / 2 + (row * 8 + 4) * ph / 200;
    keys("mousemove --window " + std::to_string(window()) + " " + std::to_string(x) + " " + std::to_string(y) +
         " click 1");
  };
  click(2 + 3);  // "(3) Weave"
  EXPECT_TRUE(shows(picture)) << "Weave";
  click(20);  // anywhere in the display
  ASSERT_TRUE(shows(menu)) << "back at the menu";
  keys("type 4");  // the line entry has begun: the click chooses its own line all the same
  click(2 + 1);    // "(1) Shades"
  EXPECT_TRUE(shows(picture)) << "Shades";
  keys("key x");
  ASSERT_TRUE(shows(menu));
  click(0);   // the title line: nothing
  click(11);  // the prompt: nothing, not an empty line
  click(18);  // the empty rows: nothing
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(ended(10ms), -1) << err();
  EXPECT_TRUE(shows(menu));
  click(2);  // "(0) Exit program"
  EXPECT_EQ(ended(), 0) << err();
}

// F1 shows the keys over the picture, and a recording shows a marker; both
// are the window's, never in a screenshot or in the recording.
TEST_F(WindowHost, TheHelpAndTheRecordingMarkerAreNeverInTheFiles) {
  args = {"--speed", "2"};
  const ::Window w = atmenu();
  ASSERT_NE(w, 0u) << err();
  const Shot still = lineentry();  // nothing moves
  ASSERT_FALSE(still.px.empty()) << "the line entry";
  auto diff = [&](const Shot& s) { return differ(s, still); };
  ASSERT_EQ(diff(grab()).n, 0) << "the line entry is still";
  auto shots = [&](const std::string& ending) {
    std::vector<fs::path> v;
    for (auto& e : fs::directory_iterator(dir)) {
      const std::string n = e.path().filename().string();
      if (n.rfind("lumivex-", 0) == 0 && n.size() > ending.size() && n.substr(n.size() - ending.size()) == ending)
        v.push_back(e.path());
    }
    std::sort(v.begin(), v.end());
    return v;
  };
  auto saved = [&](std::size_t n) {
    const auto until = std::chrono::steady_clock::now() + patience;
    while (shots(".png").size() < n && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
    return shots(".png").size() == n;
  };
  keys("key ctrl+F5");  // the screen with nothing over it
  ASSERT_TRUE(saved(1)) << err();
  ASSERT_TRUE(shows([&](const Shot& s) { return diff(s).n == 0; })) << "the notice gone";
  keys("key ctrl+shift+F5");
  ASSERT_TRUE(titled(" - recording")) << title(window());
  // the marker: a red disc at the picture's top right corner
  Diff d;
  ASSERT_TRUE(shows([&](const Shot& s) { return (d = diff(s)).n > 0 && d.x0 > still.w / 2 && count(s, 0xFF0000) > 20; }))
      << d.n << " at " << d.x0 << "," << d.y0;
  EXPECT_LT(d.y1, 40);
  keys("key F1");
  Shot helped;
  ASSERT_TRUE(shows([&](const Shot& s) { return (d = diff(s)).n > 3000 && count(s, 0xFF0000) > 20 && (helped = s, true); }))
      << "the help over the picture";
  EXPECT_GT(count(helped, 0xFFFFFF), count(still, 0xFFFFFF) + 1500);
  EXPECT_LT(d.y0, still.h / 2);  // over the middle of the picture
  EXPECT_GT(d.y1, still.h / 2);
  {  // for a person to look at
    std::ofstream ppm(dir / "help.ppm", std::ios::binary);
    ppm << "P6\n" << helped.w << " " << helped.h << "\n255\n";
    for (auto p : helped.px) ppm << char(p >> 16) << char(p >> 8) << char(p);
  }
  keys("key ctrl+F5");  // a host key: the help stays
  ASSERT_TRUE(saved(2)) << err();
  std::this_thread::sleep_for(300ms);
  EXPECT_GT(diff(grab()).n, 3000) << "the help still shown";
  keys("key F1");  // and F1 again hides it
  ASSERT_TRUE(shows([&](const Shot& s) { return diff(s).n < 1500 && count(s, 0xFF0000) > 20; }));
  keys("key ctrl+shift+F5");
  const auto files = shots(".png");
  ASSERT_EQ(files.size(), 2u);
  std::ifstream a(files[0], std::ios::binary), b(files[1], std::ios::binary);
  const std::string fa{std::istreambuf_iterator<char>(a), {}}, fb{std::istreambuf_iterator<char>(b), {}};
  EXPECT_GT(fa.size(), 100u);
  EXPECT_EQ(fa, fb) << "the screenshot with the help and the marker shown holds neither";
  fs::path gif;
  const auto until = std::chrono::steady_clock::now() + patience;
  while ((gif = shots(".gif").empty() ? fs::path() : shots(".gif")[0]).empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(50ms);
  ASSERT_FALSE(gif.empty()) << err();
  EXPECT_TRUE(titled(" - saved " + gif.string())) << title(window());
  const Gif g = readgif(gif.string());
  ASSERT_TRUE(g.ok);
  ASSERT_FALSE(g.frames.empty());
  for (const auto& f : g.frames) {
    EXPECT_EQ(f.rgb, g.frames[0].rgb) << "a recorded frame differs: the help or the marker got in";
    EXPECT_EQ(std::count(f.rgb.begin(), f.rgb.end(), 0xFF0000u), 0);
  }
  keys("key Escape");
  keys("key Return");
  EXPECT_EQ(ended(), 0) << err();
}

// Pause holds the program, and only Pause goes on: no other key typed or
// click made while paused reaches the program, so none can end it unasked
// (a key that went on and was typed, or was kept, would be taken as the
// person's: Pause, 4, Enter read an empty line, and the menu ended). In each
// of the three places: Pause, the keys that would stop a display, type into
// the line or end the menu, then Pause; the program is where it was.
TEST_F(WindowHost, OnlyPauseEndsAPause) {
  struct Case {
    Where where;
    std::vector<std::string> paused;  // xdotool lines while paused
    const char* after;                // once it goes on: what shows it was where it was
  } cases[] = {
      // the menu: a click on "(0) Exit program" and Enter end nothing; 3 and
      // Enter after (not 43) choose Weave
      {wheres[0], {"type 4", "key Return", "key x", "key Escape", "click0"}, "type 3\nkey Return"},
      // the line "4": 9, Backspace and Enter change nothing; Enter after it
      // chooses Scribble
      {wheres[1], {"type 9", "key BackSpace", "key Return", "key Escape", "key space"}, "key Return"},
      // a display: no key stops it
      {wheres[2], {"key x", "key space", "key Return", "key Escape", "click0"}, nullptr},
  };
  for (const auto& c : cases) {
    // the guard off: the picture stands still while paused (the guard would
    // go on easing a held change in)
    const ::Window w = atmenu({"LUMIVEX_WINDOW=1", "LUMIVEX_FLASH_GUARD=0"});
    ASSERT_NE(w, 0u) << err();
    goto_(c.where);
    keys("key Pause");
    ASSERT_TRUE(titled(" - paused")) << c.where.name << ": " << title(window());
    const Shot held = settled();
    ASSERT_FALSE(held.px.empty()) << c.where.name << ": the picture never stood still";
    for (const auto& l : c.paused) {
      if (l == "click0") {  // on the menu's line "(0) Exit program" (its row 2)
        XWindowAttributes at;
        ASSERT_TRUE(XGetWindowAttributes(dpy, window(), &at));
        const int pw = std::min(at.width, at.height * 4 / 3), ph = pw * 3 / 4;
        keys("mousemove --window " + std::to_string(window()) + " " + std::to_string((at.width - pw) / 2 + pw / 3) +
             " " + std::to_string((at.height - ph) / 2 + (2 * 8 + 4) * ph / 200) + " click 1");
      } else {
        keys(l);
      }
    }
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(ended(10ms), -1) << c.where.name << ": " << err();
    EXPECT_NE(title(window()).find(" - paused"), std::string::npos) << c.where.name << ": " << title(window());
    EXPECT_TRUE(grab().px == held.px) << c.where.name << ": the picture holds, whatever is typed";
    keys("key Pause");
    EXPECT_TRUE(shows([&](const Shot&) { return title(window()).find(" - paused") == std::string::npos; }))
        << c.where.name;
    if (c.after) {
      std::istringstream in(c.after);
      for (std::string l; std::getline(in, l);) keys(l);
    }
    // a display, moving: Weave, Scribble, or the display that was held
    EXPECT_TRUE(shows([&](const Shot& s) { return picture(s) && s.px != held.px; })) << c.where.name << ": " << err();
    EXPECT_EQ(ended(10ms), -1) << c.where.name << ": " << err();
    kill(pid, SIGTERM);
    EXPECT_EQ(ended(), 143) << c.where.name;
  }
}

// The start explains itself, on the screen only: under the picture for a
// few seconds "F1: the keys", and at the first start ever two lines on
// flashing with it (what they say follows the guard). A host key leaves it,
// a key the program takes takes it away, and it goes by itself. A
// screenshot and a recording made while it shows hold none of it: with the
// guard off (the frames as the model makes them), every row of both under
// the menu's text is one colour.
TEST_F(WindowHost, TheHintOfTheStartIsOnTheScreenOnly) {
  // the white of the hint's text in the bottom quarter, where the menu has none
  auto hint = [](const Shot& s) {
    Diff b;
    for (int y = s.h * 3 / 4; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x)
        if (s.px[static_cast<std::size_t>(y * s.w + x)] == 0xFFFFFF) {
          ++b.n;
          b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y), b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
        }
    return b;
  };
  struct Case {
    const char* what;
    bool first, guarded;
    int lines;
    bool files;  // a screenshot and a recording while it shows
  } cases[] = {
      {"the first start", true, true, 3, false},
      {"the first start, the guard off", true, false, 3, true},
      {"a later start", false, true, 1, false},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::remove_all(home());
    first = c.first;
    const ::Window w = atmenu({"LUMIVEX_WINDOW=1", c.guarded ? "LUMIVEX_FLASH_GUARD=1" : "LUMIVEX_FLASH_GUARD=0"});
    ASSERT_NE(w, 0u) << c.what << ": " << err();
    Diff b;
    Shot seen;
    ASSERT_TRUE(shows([&](const Shot& s) { return (b = hint(s)).n > 50 && (seen = s, true); })) << c.what;
    // a line of the console's font is 10 rows here (640 x 480: its 8 x 8
    // at one to one), in the middle at the bottom
    EXPECT_EQ((b.y1 - b.y0 + 1 + 9) / 10, c.lines) << c.what << ": rows " << b.y0 << " to " << b.y1;
    EXPECT_NEAR((b.x0 + b.x1) / 2, seen.w / 2, 8) << c.what;
    EXPECT_GT(b.y1, seen.h - 16) << c.what;
    if (c.files) {
      keys("key ctrl+shift+F5");
      ASSERT_TRUE(recorded(5, dir)) << err();
      keys("key ctrl+F5");
      EXPECT_GT(hint(grab()).n, 50) << c.what << ": still shown, the host keys pressed";
      keys("key ctrl+shift+F5");
      const fs::path png = waitfor(".png"), gif = waitfor(".gif");
      ASSERT_FALSE(png.empty()) << err();
      ASSERT_FALSE(gif.empty()) << err();
      std::this_thread::sleep_for(300ms);  // (the GIF placed whole before its name shows)
      const Png p = readpng(png.string());
      ASSERT_TRUE(p.ok);
      int mixed = 0;
      for (unsigned y = p.h * 3 / 4; y < p.h; ++y)
        for (unsigned x = 0; x < p.w; ++x) mixed += p.at(x, y) != p.at(0, y);
      EXPECT_EQ(mixed, 0) << c.what << ": the screenshot's bottom quarter";
      const Gif g = readgif(gif.string());
      ASSERT_TRUE(g.ok && g.frames.size() >= 5) << c.what;
      for (const auto& f : g.frames) {
        int n = 0;
        for (int y = g.h * 3 / 4; y < g.h; ++y)
          for (int x = 0; x < g.w; ++x)
            n += f.rgb[static_cast<std::size_t>(y * g.w + x)] != f.rgb[static_cast<std::size_t>(y * g.w)];
        EXPECT_EQ(n, 0) << c.what << ": a recorded frame's bottom quarter";
      }
    }
    if (c.first) {
      keys("type 4");  // a key the program takes
      EXPECT_TRUE(shows(echoed)) << c.what;
    }
    // gone: at once after that key, or by itself after its few seconds
    EXPECT_TRUE(shows([&](const Shot& s) { return hint(s).n == 0; })) << c.what;
    kill(pid, SIGTERM);
    EXPECT_EQ(ended(), 143) << c.what;
  }
  first = false;
}

// What the window remembers: the speed, window or full screen and the
// window's size as the person left them (changed with the keys, or by
// resizing), for the next start; a setting given for one run and not
// changed is not kept; lumivex.conf and the options win over it; --forget
// forgets it.
TEST_F(WindowHost, TheWindowRemembersTheSpeedTheWindowAndItsSize) {
  first = true;
  start({});  // full screen, at the normal speed
  ASSERT_NE(window(), 0u) << err();
  ASSERT_TRUE(shows([](const Shot& s) { return s.w == 1024 && menu(s); }));
  keys("key ctrl+F12");
  EXPECT_TRUE(titled("lumivex - speed x2")) << title(window());
  keys("key alt+Return");
  ASSERT_TRUE(shows([](const Shot& s) { return s.w == 640 && s.h == 480 && menu(s); })) << grab().w;
  XResizeWindow(dpy, window(), 800, 600);
  XFlush(dpy);
  ASSERT_TRUE(shows([](const Shot& s) { return s.w == 800 && s.h == 600 && menu(s); })) << grab().w;
  close();
  ASSERT_EQ(ended(), 0) << err();
  first = false;
  std::ifstream in(state());
  const std::string kept{std::istreambuf_iterator<char>(in), {}};
  EXPECT_NE(kept.find("\nspeed = 2000\nwindow = on\nwindow-size = 800x600\n"), std::string::npos) << kept;
  // as it was left
  start({});
  ASSERT_NE(window(), 0u) << err();
  EXPECT_TRUE(shows([](const Shot& s) { return s.w == 800 && s.h == 600 && menu(s); })) << grab().w;
  EXPECT_TRUE(titled("lumivex - speed x2")) << title(window());
  kill(pid, SIGTERM);
  ASSERT_EQ(ended(), 143);
  // a speed given for one run, not changed, is not kept
  args = {"--speed", "8000"};
  start({});
  ASSERT_NE(window(), 0u) << err();
  EXPECT_TRUE(titled("lumivex - speed x8")) << title(window());
  close();
  ASSERT_EQ(ended(), 0);
  std::ifstream again(state());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), kept);
  // lumivex.conf wins over it
  args.clear();
  fs::create_directories(home() / ".config/lumivex");
  std::ofstream(home() / ".config/lumivex/lumivex.conf") << "speed = 500\nwindow = no\n";
  start({});
  ASSERT_NE(window(), 0u) << err();
  EXPECT_TRUE(shows([](const Shot& s) { return s.w == 1024 && s.h == 768 && menu(s); })) << grab().w;
  EXPECT_TRUE(titled("lumivex - speed x1/2")) << title(window());
  kill(pid, SIGTERM);
  ASSERT_EQ(ended(), 143);
  EXPECT_EQ(err(), "");
  // and forgotten
  args = {"--forget"};
  start({});
  EXPECT_EQ(ended(), 0) << err();
  EXPECT_FALSE(fs::exists(state()));
  args.clear();
}

// Screenshots go to lumivex in the pictures folder, made when the first
// needs it: $XDG_PICTURES_DIR's, else the one user-dirs.dirs names, else
// ~/Pictures', else the home folder's; the notice and standard error give
// the whole path.
TEST_F(WindowHost, ScreenshotsGoToThePicturesFolder) {
  struct Case {
    const char* what;
    std::vector<std::string> env;
    const char* make;   // a folder made in the home first, or nullptr
    const char* dirs;   // user-dirs.dirs, or nullptr
    std::string under;  // the folder expected, in the home unless absolute
  } cases[] = {
      {"XDG_PICTURES_DIR", {"XDG_PICTURES_DIR=" + (dir / "pics").string()}, "Pictures", nullptr,
       (dir / "pics/lumivex").string()},
      {"user-dirs.dirs", {}, "Pictures", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "Bilder/lumivex"},
      {"~/Pictures", {}, "Pictures", nullptr, "Pictures/lumivex"},
      {"the home folder", {}, nullptr, nullptr, "lumivex"},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::remove_all(home());
    if (c.make) fs::create_directories(home() / c.make);
    if (c.dirs) {
      fs::create_directories(home() / ".config");
      std::ofstream(home() / ".config/user-dirs.dirs") << c.dirs;
    }
    const fs::path folder = c.under[0] == '/' ? fs::path(c.under) : home() / c.under;
    std::vector<std::string> env{"LUMIVEX_WINDOW=1", "LUMIVEX_PICTURES="};  // (empty: the test's own folder unset)
    env.insert(env.end(), c.env.begin(), c.env.end());
    const ::Window w = atmenu(env);
    ASSERT_NE(w, 0u) << c.what << ": " << err();
    EXPECT_FALSE(fs::exists(folder)) << c.what << ": made only when needed";
    keys("key ctrl+F5");
    fs::path shot;
    for (const auto until = std::chrono::steady_clock::now() + patience; shot.empty() && std::chrono::steady_clock::now() < until;) {
      std::error_code ec;
      for (auto& e : fs::directory_iterator(folder, ec))
        if (e.path().extension() == ".png") shot = e.path();
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(shot.empty()) << c.what << ": " << err();
    EXPECT_NE(err().find("lumivex: screenshot " + shot.string() + "\n"), std::string::npos) << c.what << ": " << err();
    EXPECT_TRUE(titled("saved " + shot.string())) << c.what << ": " << title(window());
    kill(pid, SIGTERM);
    EXPECT_EQ(ended(), 143) << c.what;
  }
}

// From max, Ctrl+F11 steps to a finite speed near the rate being reached;
// Ctrl+F12 from the top gives max again.
TEST_F(WindowHost, SpeedKeysFromMax) {
  args = {"--speed=max"};
  const ::Window w = atmenu();
  ASSERT_NE(w, 0u) << err();
  // The rate is measured over half a second: the program runs flat out at
  // max, so once its thread has had most of a second of the CPU since the
  // menu came, it has been measured, however busy the machine.
  const double ran = cpu();
  const auto until = std::chrono::steady_clock::now() + patience;
  while (cpu() < ran + 0.8 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
  keys("key ctrl+F11");
  EXPECT_TRUE(titled("lumivex - speed x")) << title(window());
  const std::string t = title(window());
  const auto at = t.find("speed x");
  ASSERT_NE(at, std::string::npos) << t;
  const long long times = std::atoll(t.substr(at + 7).c_str());  // the multiple of normal
  EXPECT_GE(times, 4) << t;  // the menu's drift makes millions of passes a second at max
  kill(pid, SIGTERM);
  EXPECT_EQ(ended(), 143);
}

// The cursor: never shown over the full screen; in a window, hidden once
// the mouse rests over it, shown again when it moves.
TEST_F(WindowHost, TheCursorIsHiddenInFullScreenAndWhenItRests) {
  int ev = 0, er = 0;
  if (!XFixesQueryExtension(dpy, &ev, &er)) GTEST_SKIP() << "no XFixes";
  auto visible = [] { return cursorshown(dpy); };
  auto becomes = [&](bool want, std::chrono::milliseconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < until) {
      if (visible() == want) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  };
  start({});
  ASSERT_NE(window(), 0u) << err();
  ASSERT_TRUE(shows(menu));
  keys("mousemove 500 400");
  EXPECT_TRUE(becomes(false, patience)) << "hidden over the full screen";
  keys("mousemove 510 410");
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(visible()) << "and stays hidden when it moves";
  keys("key alt+Return");  // a window of 640 x 480 in the middle of the 1024 x 768 screen
  ASSERT_TRUE(shows([](const Shot& s) { return s.w == 640 && menu(s); }));
  keys("mousemove 512 384");
  keys("mousemove 520 390");
  EXPECT_TRUE(becomes(true, patience)) << "shown in a window when it moves";
  EXPECT_TRUE(becomes(false, patience)) << "hidden once it rests";
  keys("mousemove 530 400");
  EXPECT_TRUE(becomes(true, patience)) << "shown again when it moves";
  kill(pid, SIGTERM);
  EXPECT_EQ(ended(), 143);
}

// Nothing is handed over or drawn again while the frame stays the same: in
// the line entry at 2 passes a second, a few frames in three seconds where a
// frame every refresh would be some 180.
TEST_F(WindowHost, AnUnchangedFrameIsNotDrawnAgain) {
  args = {"--speed", "2", "--stats"};
  const ::Window w = atmenu();
  ASSERT_NE(w, 0u) << err();
  keys("type 4");
  std::this_thread::sleep_for(3000ms);
  keys("key BackSpace");
  keys("key Return");
  ASSERT_EQ(ended(), 0) << err();
  const std::string e = err();
  const auto at = e.find(" frames handed over");
  ASSERT_NE(at, std::string::npos) << e;
  const long handed = std::atol(e.substr(e.rfind(", ", at) + 2).c_str());
  const auto p = e.find("presented ");
  ASSERT_NE(p, std::string::npos) << e;
  const long presented = std::atol(e.substr(p + 10).c_str());
  EXPECT_GT(handed, 0) << e;
  EXPECT_LT(handed, 40) << e;
  EXPECT_LT(presented, 60) << e;
}

// Ctrl+Shift+F5 records what the window shows into an animated GIF, 640 x
// 480, its frames at their real times; the title says so while it runs.
// Through the flash guard the file passes the flash meter as it plays even
// where the model's frames fail it (at 10^7 passes a second); with the guard
// off its frames are the model's, every colour one of the DAC's. The model's
// own frames at the default speed are not judged: whether two seconds of
// Shades flash by the region readings depends on the colours the clock
// starts it with. A recording lasts two seconds and as long again as its
// encoder takes to write the least frames of its case (a loaded machine
// gives it less of the CPU). (A build with the sanitizers presents far fewer
// frames at 10^7, too few for the meter to see what the model's frames
// flash: a file that cannot show four flashes a second, fewer than 30 frames
// in each two seconds of it, is not judged to fail.)
TEST_F(WindowHost, RecordingsOfADisplay) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool guarded;
    enum { fails, passes, unjudged } meter;
    unsigned least;  // frames in the file at least
  } cases[] = {
      {"guard off, the default speed", {"--flash-guard=off", "--display", "shades"}, false, Case::unjudged, 30},
      {"guard on, 10^7 passes/s", {"--speed", "10000000", "--display", "shades"}, true, Case::passes, 10},
      {"guard off, 10^7 passes/s", {"--flash-guard=off", "--speed", "10000000", "--display", "shades"}, false,
       Case::fails, 10},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    args = c.args;
    start();
    ASSERT_NE(window(), 0u) << err();
    ASSERT_TRUE(shows(picture)) << c.what;
    keys("key ctrl+shift+F5");
    EXPECT_TRUE(titled(" - recording")) << c.what << ": " << title(window());
    std::this_thread::sleep_for(2000ms);
    EXPECT_TRUE(recorded(c.least, dir)) << c.what;
    keys("key ctrl+shift+F5");
    const fs::path gif = waitfor(".gif");
    ASSERT_FALSE(gif.empty()) << c.what << ": " << err();
    const auto said = std::chrono::steady_clock::now() + patience;
    while (err().find("lumivex: recording ") == std::string::npos && std::chrono::steady_clock::now() < said)
      std::this_thread::sleep_for(20ms);
    EXPECT_NE(err().find("lumivex: recording " + gif.string() + " ("), std::string::npos) << err();
    EXPECT_TRUE(titled(" - saved " + gif.string())) << title(window());
    EXPECT_EQ(title(window()).find(" - recording"), std::string::npos) << c.what << ": " << title(window());
    const Gif g = readgif(gif.string());
    ASSERT_TRUE(g.ok) << c.what;
    EXPECT_EQ(g.w, 640);
    EXPECT_EQ(g.h, 480);
    EXPECT_GE(g.frames.size(), c.least) << c.what;
    long cs = 0;  // how long the file plays
    for (const auto& f : g.frames) {
      EXPECT_GE(f.delay, 2) << c.what;
      cs += f.delay;
    }
    if (!c.guarded) {
      // the model's colours: each channel a 6-bit value through the DAC rule
      int wrong = 0;
      for (const auto& f : g.frames)
        for (std::uint32_t p : f.rgb)
          for (int sh : {0, 8, 16}) {
            const int v = static_cast<int>((p >> sh) & 0xFF);
            wrong += v != (((v >> 2) << 2) | (v >> 6));
          }
      EXPECT_EQ(wrong, 0) << c.what;
    }
    flash::Result r;
    std::string why;
    ASSERT_TRUE(gif::meter(gif.string(), r, why)) << why;
    if (c.meter == Case::passes || (c.meter == Case::fails && static_cast<long>(g.frames.size()) * 200 >= 30 * cs)) {
      EXPECT_EQ(r.pass(), c.meter == Case::passes) << c.what << ": general " << r.general.rate << ", red " << r.red.rate
                                    << "; region means by IRIS's rule " << r.iris.general.rate() << "/"
                                    << r.iris.red.rate() << ", plain " << r.plain.general.rate() << "/"
                                    << r.plain.red.rate();
    }
    kill(pid, SIGTERM);
    EXPECT_EQ(ended(), 143);
  }
}

// Starts Weave, records ten frames of it, ends the program each way: one
// file is left, a whole GIF of the recording.
template <class Cases>
void WindowHost::whole(const Cases& cases) {
  for (const auto& c : cases) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    args = {"--display", "weave"};
    start();
    ASSERT_NE(window(), 0u) << err();
    ASSERT_TRUE(shows(picture)) << c.what;
    keys("key ctrl+shift+F5");
    // ten frames written (a second of them at the least rate a recording
    // keeps up with here; a loaded machine takes longer over them)
    EXPECT_TRUE(recorded(10, dir)) << c.what << ": " << err();
    c.end();
    EXPECT_EQ(ended(), c.status) << c.what << ": " << err();
    std::vector<fs::path> found;
    for (auto& e : fs::directory_iterator(dir))
      if (e.path().filename() != "err.txt") found.push_back(e.path());
    ASSERT_EQ(found.size(), 1u) << c.what << ": " << err();
    EXPECT_EQ(found[0].extension(), ".gif") << found[0];
    const Gif g = readgif(found[0].string());
    ASSERT_TRUE(g.ok) << c.what;
    EXPECT_GE(g.frames.size(), 10u) << c.what;
    // from Weave's 320 x 200, and for 0 and Enter the menu's 640 x 200 too
    EXPECT_EQ(g.w, 640) << c.what;
    EXPECT_EQ(g.h, 480) << c.what;
  }
}

// However the program ends while it records, the file is a whole GIF:
// 0 and Enter, the window closed, SIGTERM, the window destroyed by another
// client, the connection to the display killed.
TEST_F(WindowHost, ARecordingIsWholeHoweverTheProgramEnds) {
  struct Case {
    const char* what;
    std::function<void()> end;
    int status;
  } cases[] = {
      {"0 and Enter",
       [&] {
         keys("key x");
         EXPECT_TRUE(shows(menu));  // (the menu drops the keys typed before it)
         keys("type 0");
         keys("key Return");
       },
       0},
      {"the window closed", [&] { close(); }, 0},
      {"SIGTERM", [&] { kill(pid, SIGTERM); }, 143},
      {"the window destroyed", [&] { XDestroyWindow(dpy, window()); XFlush(dpy); }, 1},
      {"the connection killed", [&] { XKillClient(dpy, window()); XFlush(dpy); }, 1},
  };
  whole(cases);
}

// And whatever signal ends it, of those that end a program by default.
TEST_F(WindowHost, ARecordingIsWholeWhicheverSignalEndsIt) {
  struct Case {
    const char* what;
    std::function<void()> end;
    int status;
  } cases[] = {
      {"SIGHUP", [&] { kill(pid, SIGHUP); }, 129},   {"SIGINT", [&] { kill(pid, SIGINT); }, 130},
      {"SIGQUIT", [&] { kill(pid, SIGQUIT); }, 131}, {"SIGUSR1", [&] { kill(pid, SIGUSR1); }, 138},
      {"SIGUSR2", [&] { kill(pid, SIGUSR2); }, 140}, {"SIGALRM", [&] { kill(pid, SIGALRM); }, 142},
  };
  whole(cases);
}


// A recording that cannot be written says so in the title and on standard
// error, leaves nothing behind, and the program runs on: a pictures folder
// that cannot be made (a file where a folder above it would be), and a
// file size limit reached while it records (as a full disk would stop it).
TEST_F(WindowHost, ARecordingThatCannotBeWritten) {
  struct Case {
    const char* what;
    const char* folder;  // the pictures folder, in the test's
    long fsize;
    const char* said;
  } cases[] = {
      {"a folder that cannot be made", "file/pictures", 0, ": cannot make the folder "},
      {"a file size limit", "pictures", 100000, ": File too large"},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "file") << "a file, not a folder";
    const fs::path folder = dir / c.folder;
    fsize = c.fsize;
    args = {"--display", "shades", "--pictures", folder.string()};
    start();
    ASSERT_NE(window(), 0u) << err();
    ASSERT_TRUE(shows(picture)) << c.what;
    keys("key ctrl+shift+F5");
    const auto until = std::chrono::steady_clock::now() + patience;
    while (err().find(c.said) == std::string::npos && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(50ms);
    // the whole path tried, and why it failed
    const std::string tried = "lumivex: cannot write " + folder.string() + "/lumivex-";
    EXPECT_EQ(err().rfind(tried, 0), 0u) << c.what << ": " << err();
    EXPECT_NE(err().find(c.said), std::string::npos) << c.what << ": " << err();
    EXPECT_TRUE(titled("recording failed: " + std::string(c.said + 2))) << title(window());
    EXPECT_EQ(ended(300ms), -1) << c.what << ": it runs on";
    std::vector<std::string> left;
    if (fs::is_directory(folder))
      for (auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << c.what << ": " << left.front();
    kill(pid, SIGTERM);
    EXPECT_EQ(ended(), 143);
  }
  fsize = 0;
}

TEST_F(WindowHost, ValgrindFindsNoLeakAndNoError) {
  if (sanitized() || !have("valgrind")) GTEST_SKIP() << "not with the sanitizers, or no valgrind";
  valgrind = true;
  start({"LUMIVEX_WINDOW=1", "SDL_RENDER_DRIVER=software"});
  const ::Window w = window(60000ms);
  ASSERT_NE(w, 0u) << err();
  ASSERT_TRUE(shows(menu, 30000ms));
  keys("type 2");
  keys("key Return");
  ASSERT_TRUE(shows(picture, 30000ms));
  keys("key x");
  ASSERT_TRUE(shows(menu, 30000ms));
  keys("key Return");
  ASSERT_EQ(ended(60000ms), 0);
  std::ifstream in(dir / "valgrind.txt");
  std::stringstream log;
  log << in.rdbuf();
  // The log may hold helpers the libraries start; lumivex's own lines are
  // those of the process whose command is lumivex.
  const std::string all = log.str();
  const auto cmd = all.find("Command: " LUMIVEX);
  ASSERT_NE(cmd, std::string::npos) << all;
  const auto bol = all.rfind('\n', cmd);
  const auto open = bol == std::string::npos ? 0 : bol + 1;
  const std::string tag = all.substr(open, cmd - open);  // "==PID== "
  std::string mine;
  std::istringstream lines(all);
  for (std::string l; std::getline(lines, l);)
    if (l.rfind(tag, 0) == 0) mine += l + "\n";
  const bool none = mine.find("definitely lost: 0 bytes") != std::string::npos ||
                    mine.find("no leaks are possible") != std::string::npos;
  EXPECT_TRUE(none) << mine;
  EXPECT_NE(mine.find("ERROR SUMMARY: 0 errors"), std::string::npos) << mine;
}

TEST_F(WindowHost, FlashGuardOffIsSaidOnStandardErrorAndInTheTitle) {
  const ::Window w = atmenu({"LUMIVEX_WINDOW=1", "LUMIVEX_FLASH_GUARD=0"});
  ASSERT_NE(w, 0u) << err();
  EXPECT_NE(title(window()).find("flash guard off"), std::string::npos) << title(window());
  EXPECT_NE(err().find("flash guard is off"), std::string::npos) << err();
  keys("key Return");
  EXPECT_EQ(ended(), 0);
  // on, the default: nothing said
  const ::Window on = atmenu();
  ASSERT_NE(on, 0u) << err();
  EXPECT_EQ(title(window()).find("flash guard"), std::string::npos) << title(window());
  keys("key Return");
  EXPECT_EQ(ended(), 0);
  EXPECT_EQ(err(), "");
  // a value that is neither
  start({"LUMIVEX_WINDOW=1", "LUMIVEX_FLASH_GUARD=maybe"});
  EXPECT_EQ(ended(), 2);
  EXPECT_NE(err().find("LUMIVEX_FLASH_GUARD"), std::string::npos) << err();
}

TEST_F(WindowHost, LosingTheDisplayEndsWithOneLine) {
  // The window's connection to the X server killed from outside (a window
  // manager's kill), or the window destroyed by another client (xdotool
  // windowclose), wherever the program is: one line, status 1 (not an
  // abort, so no core), nothing left running.
  struct Case {
    const char* what;
    void (*act)(::Window);
    const char* said;
  } cases[] = {
      {"the connection killed", [](::Window w) { XKillClient(dpy, w); }, "lumivex: lost the connection to the display\n"},
      {"the window destroyed", [](::Window w) { XDestroyWindow(dpy, w); },
       "lumivex: the window was destroyed from outside\n"},
  };
  for (const auto& c : cases) {
    for (const auto& where : wheres) {
      const ::Window w = atmenu();
      ASSERT_NE(w, 0u) << err();
      goto_(where);
      c.act(window());
      XFlush(dpy);
      EXPECT_EQ(ended(), 1) << c.what << ", " << where.name << ": " << err();
      EXPECT_EQ(err(), c.said) << c.what << ", " << where.name;
      stop();
    }
  }
}

TEST_F(WindowHost, SignalsEndItEvenWhenTheDisplayHasStoppedAnswering) {
  for (auto [sig, want] : {std::pair{SIGTERM, 143}, std::pair{SIGINT, 130}}) {
    const ::Window w = atmenu();
    ASSERT_NE(w, 0u) << err();
    keys("type 1");
    keys("key Return");
    ASSERT_TRUE(shows(picture));
    kill(xpid, SIGSTOP);  // the X server stops answering: the window thread blocks in it
    std::this_thread::sleep_for(300ms);
    const auto t0 = std::chrono::steady_clock::now();
    kill(pid, sig);
    const int got = ended();
    const auto took = std::chrono::steady_clock::now() - t0;
    // whether the server itself is gone, and how: a connection the
    // program lost while the server was stopped would be its death
    int xst = 0;
    const bool xgone = waitpid(xpid, &xst, WNOHANG) == xpid;
    kill(xpid, SIGCONT);
    EXPECT_FALSE(xgone) << "Xvfb ended: " << (WIFSIGNALED(xst) ? "signal " + std::to_string(WTERMSIG(xst))
                                                               : "status " + std::to_string(WEXITSTATUS(xst)));
    EXPECT_EQ(got, want) << err();
    // half a second's wait for the window thread and a frame; the bound is
    // generous for a loaded machine and the sanitizer build
    EXPECT_LT(took, 3000ms);
    RecordProperty(sig == SIGTERM ? "SIGTERM_ms" : "SIGINT_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    stop();
  }
}

TEST_F(WindowHost, NoDisplay) {
  const auto t0 = std::chrono::steady_clock::now();
  start({"LUMIVEX_WINDOW=1"}, false);
  EXPECT_EQ(ended(), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1000ms);
  const std::string e = err();
  EXPECT_EQ(e.rfind("lumivex: cannot open a window: ", 0), 0u) << e;
  EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 1) << e;
}

// On a screen smaller than the window's usual size (a server of its own,
// 200 x 150) the window is made to fit, wholly visible.
TEST(SmallScreen, TheWindowFitsInsideIt) {
  if (!have("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  int num = 0;
  pid_t x = 0;
  Display* d = xvfb::start(num, x, "200x150x24");
  ASSERT_NE(d, nullptr) << "no display of the range was free";
  const pid_t p = fork();
  if (p == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    freopen("/dev/null", "w", stderr);
    setenv("DISPLAY", (":" + std::to_string(num)).c_str(), 1);
    setenv("LUMIVEX_WINDOW", "1", 1);
    execl(LUMIVEX, "lumivex", nullptr);
    _exit(127);
  }
  // the program's window, once mapped: its place on the root window
  auto find = [&](::Window w) { return xrun::titled(d, w, "lumivex"); };
  ::Window w = lumivexwindow(d);
  ASSERT_NE(w, 0u);
  // where it has settled: looked up again until two looks agree
  XWindowAttributes at{};
  int rx = 0, ry = 0;
  for (int i = 0, same = 0; i < 60 && same < 2; ++i) {
    std::this_thread::sleep_for(50ms);
    w = find(DefaultRootWindow(d));
    XWindowAttributes now{};
    int nx = 0, ny = 0;
    ::Window child;
    if (!w || !XGetWindowAttributes(d, w, &now) || !XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &nx, &ny, &child))
      continue;
    same = nx == rx && ny == ry && now.width == at.width && now.height == at.height ? same + 1 : 0;
    at = now;
    rx = nx;
    ry = ny;
  }
  ASSERT_GT(at.width, 0);
  EXPECT_GE(rx, 0);
  EXPECT_GE(ry, 0);
  EXPECT_LE(rx + at.width, 200) << at.width;
  EXPECT_LE(ry + at.height, 150) << at.height;
  kill(p, SIGTERM);
  waitpid(p, nullptr, 0);
  xvfb::stop(d, x);
}

}  // namespace
