// lumivex run by a test under an X server of the suite's own (xvfb.h): the
// program started in a folder and a home of the test's own, its end and what
// it said, its windows found and read back, keys and clicks sent with
// xdotool. The window's suite and the saver's are both of this shape.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/xvfb.h"

// Xlib last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

namespace xrun {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long a test waits for what it is waiting for (a window, a picture, a
// title, a file, an end) before it gives up: far more than any of them takes
// on a quiet machine, so that one loaded or with two cores (a CI machine)
// only makes the test slower. What a test finds is never judged by how long
// it took to come.
constexpr std::chrono::milliseconds patience = 20000ms;

inline bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Whether this is a sanitizer's build (the variables its test preset sets):
// no valgrind over it, and no leak check where the display libraries hold
// blocks of their own at exit.
inline bool sanitized() { return std::getenv("ASAN_OPTIONS") || std::getenv("TSAN_OPTIONS"); }

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A window's picture as the X server has it.
struct Shot {
  int w = 0, h = 0;
  std::vector<std::uint32_t> px;  // 0xRRGGBB
  std::uint32_t at(int x, int y) const { return px[static_cast<std::size_t>(y * w + x)]; }
};

inline int colours(const Shot& s) { return static_cast<int>(std::set<std::uint32_t>(s.px.begin(), s.px.end()).size()); }
inline int count(const Shot& s, std::uint32_t c) {
  int n = 0;
  for (auto p : s.px) n += p == c;
  return n;
}
// A display, not the menu (white text) and not a black screen.
inline bool picture(const Shot& s) { return colours(s) >= 24 && count(s, 0xFFFFFF) < 100; }

// What window w shows; empty when it is not there.
inline Shot grab(Display* d, ::Window w) {
  XWindowAttributes at;
  if (!w || !XGetWindowAttributes(d, w, &at)) return {};
  Shot s{at.width, at.height, {}};
  XImage* im =
      XGetImage(d, w, 0, 0, static_cast<unsigned>(at.width), static_cast<unsigned>(at.height), AllPlanes, ZPixmap);
  if (!im) return s;
  s.px.reserve(static_cast<std::size_t>(at.width) * static_cast<std::size_t>(at.height));
  for (int y = 0; y < at.height; ++y)
    for (int x = 0; x < at.width; ++x) s.px.push_back(static_cast<std::uint32_t>(XGetPixel(im, x, y)) & 0xFFFFFF);
  XDestroyImage(im);
  return s;
}

// The first window at or under w whose title starts with prefix and that is
// mapped (or, without mapped, whether it is or not); 0 if none.
inline ::Window titled(Display* d, ::Window w, const std::string& prefix, bool mapped = true) {
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    const bool hit = std::string(name).rfind(prefix, 0) == 0;
    XFree(name);
    XWindowAttributes at;
    if (hit && (!mapped || (XGetWindowAttributes(d, w, &at) && at.map_state == IsViewable))) return w;
  }
  ::Window root, parent, *kids = nullptr;
  unsigned n = 0;
  ::Window found = 0;
  if (XQueryTree(d, w, &root, &parent, &kids, &n)) {
    for (unsigned i = 0; i < n && !found; ++i) found = titled(d, kids[i], prefix, mapped);
    if (kids) XFree(kids);
  }
  return found;
}

// Whether the server shows a cursor now: any pixel of its image not wholly
// transparent (XFixes; true when it cannot say).
inline bool cursorshown(Display* d) {
  XFixesCursorImage* c = XFixesGetCursorImage(d);
  if (!c) return true;
  bool any = false;
  for (int i = 0; i < c->width * c->height; ++i) any |= (c->pixels[i] >> 24) != 0;
  XFree(c);
  return any;
}

// lumivex's window on d, once it is mapped; 0 if none comes within the time.
inline ::Window lumivexwindow(Display* d, std::chrono::milliseconds within = patience) {
  const auto until = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < until) {
    if (::Window w = titled(d, DefaultRootWindow(d), "lumivex")) return w;
    std::this_thread::sleep_for(50ms);
  }
  return 0;
}

// A suite's fixture: one X server for the suite, and for each test a folder
// of its own (the working directory and the pictures folder of the program
// it starts) and a home beside it.
class Suite : public ::testing::Test {
 public:
  static inline int xnum = 0;
  static inline pid_t xpid = 0;
  static inline Display* dpy = nullptr;

  static void SetUpTestSuite() {
    if (!have("Xvfb") || !have("xdotool")) return;
    dpy = xvfb::start(xnum, xpid);
  }
  static void TearDownTestSuite() { xvfb::stop(dpy, xpid); }
  void SetUp() override {
    if (!dpy) GTEST_SKIP() << "Xvfb or xdotool is not installed, or no display of the range was free";
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::path(::testing::TempDir()) /
          (std::string(t->test_suite_name()) + "-" + std::to_string(getpid()) + "-" + t->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::remove_all(home());
  }
  // A sanitizer's report on what the program said fails the test, whatever
  // the test was looking at. A test that passed leaves nothing behind.
  void TearDown() override {
    stop();
    if (dir.empty()) return;
    const std::string said = err();
    EXPECT_EQ(said.find("Sanitizer"), std::string::npos) << said;
    if (!HasFailure()) {
      fs::remove_all(dir);
      fs::remove_all(home());
    }
  }

  std::string display() const { return ":" + std::to_string(xnum); }
  // The test's home, beside its folder (so that a test finds only the
  // program's files in that).
  fs::path home() const { return dir.string() + ".home"; }

  // Starts lumivex with these arguments and variables in the test's folder,
  // its standard error into err.txt, on the suite's display (with display),
  // in a home of the test's own, so that the person's lumivex.conf and
  // remembered choices are neither read nor written, its pictures where the
  // test looks for them. before runs in the child just before the
  // variables are set, for what a test changes of the process (closed
  // descriptors, ignored signals, limits).
  void launch(const std::vector<std::string>& args, std::vector<std::string> env, bool display = true,
              const std::function<void()>& before = {}) {
    pid = fork();
    if (pid != 0) return;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    fs::current_path(dir);
    if (!std::freopen("err.txt", "w", stderr)) _exit(127);
    if (display) setenv("DISPLAY", this->display().c_str(), 1);
    else unsetenv("DISPLAY");
    for (const char* v : {"WAYLAND_DISPLAY", "XSCREENSAVER_WINDOW", "LUMIVEX_WINDOW", "LUMIVEX_SPEED", "LUMIVEX_DISPLAY",
                          "LUMIVEX_STATS", "LUMIVEX_FLASH_GUARD", "LUMIVEX_TRANSCRIPT", "XDG_CONFIG_HOME",
                          "XDG_STATE_HOME", "XDG_PICTURES_DIR"})
      unsetenv(v);
    setenv("HOME", home().c_str(), 1);
    setenv("LUMIVEX_PICTURES", dir.c_str(), 1);
    // In the sanitizer build, leaks are checked in every other test; here
    // the system's display libraries are unloaded at exit with blocks of
    // their own still held, which LeakSanitizer cannot even name.
    if (const char* a = std::getenv("ASAN_OPTIONS")) setenv("ASAN_OPTIONS", (std::string(a) + ":detect_leaks=0").c_str(), 1);
    if (before) before();
    for (auto& e : env) putenv(e.data());
    if (valgrind) {
      execlp("valgrind", "valgrind", "--leak-check=full", "--errors-for-leak-kinds=definite",
             "--suppressions=" LUMIVEX_SOURCE "/tests/valgrind.supp", "--log-file=valgrind.txt", LUMIVEX, nullptr);
    } else {
      std::vector<char*> argv{const_cast<char*>("lumivex")};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(LUMIVEX, argv.data());
    }
    _exit(127);
  }
  // The exit status (128 + the signal for one a signal ended), or -1 if it
  // has not ended within the time; the wait status itself in status.
  int ended(std::chrono::milliseconds within = patience) {
    const auto until = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < until) {
      int st;
      if (waitpid(pid, &st, WNOHANG) == pid) {
        pid = 0;
        status = st;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }
  void stop() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    pid = 0;
  }
  std::string err() const { return slurp(dir / "err.txt"); }

  // Waits until window w shows what the test wants.
  template <class F>
  bool shows(::Window w, F want, std::chrono::milliseconds within = patience) {
    const auto until = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < until) {
      if (want(grab(dpy, w))) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  void xdotool(const std::string& line) {
    const std::string cmd = "DISPLAY=" + display() + " xdotool " + line;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }

  fs::path dir;
  pid_t pid = 0;
  int status = 0;
  bool valgrind = false;  // run under valgrind, its log in valgrind.txt
};

}  // namespace xrun
