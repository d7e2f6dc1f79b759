// lumivex as a screen saver under Xvfb: a hack drawing into a window the
// test makes, the saver mode and what ends it, the cycle against a replay
// of the same keys, and the real XScreenSaver running it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/pngread.h"
#include "tests/xrun.h"

// Xlib last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

using namespace xrun;

namespace {

std::string hex(unsigned long v) { return (std::ostringstream() << "0x" << std::hex << v).str(); }  // as XScreenSaver writes ids

// The box x0..x1 by y0..y1 (inclusive) is black all over: a bar beside the picture.
bool black(const Shot& s, int x0, int y0, int x1, int y1) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (s.at(x, y) != 0) return false;
  return true;
}

class Saver : public Suite {
 public:
  // Starts lumivex with these arguments and variables; its standard error
  // goes to err.txt.
  void start(const std::vector<std::string>& args, std::vector<std::string> env = {}) { launch(args, std::move(env)); }

  // A window of the test's own, mapped, asking for no events at all: any
  // event asked for on it is lumivex's.
  ::Window make(unsigned w, unsigned h) {
    const ::Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, w, h, 0, 0, 0);
    XStoreName(dpy, win, "the test's window");
    XMapWindow(dpy, win);
    XSync(dpy, False);
    return win;
  }
  // The windows on the screen, all of them.
  int windows(::Window w = 0) {
    if (!w) w = DefaultRootWindow(dpy);
    ::Window root, parent, *kids = nullptr;
    unsigned n = 0;
    int all = 1;
    if (XQueryTree(dpy, w, &root, &parent, &kids, &n)) {
      for (unsigned i = 0; i < n; ++i) all += windows(kids[i]);
      if (kids) XFree(kids);
    }
    return all;
  }
  // lumivex's own window (the saver mode), once mapped.
  ::Window own(std::chrono::milliseconds within = patience) { return lumivexwindow(dpy, within); }
  static Shot grab(::Window w) { return xrun::grab(dpy, w); }

  // A screenshot of window w (Ctrl+F5), once it is saved: its PNG and the
  // run up to it as a replay script (with LUMIVEX_TRANSCRIPT); empty paths
  // if none comes. Those of an earlier one are removed first.
  std::pair<fs::path, fs::path> shoot(::Window w) {
    std::vector<fs::path> old;
    for (auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".png" || e.path().extension() == ".lvx") old.push_back(e.path());
    for (const auto& p : old) fs::remove(p);
    XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
    XSync(dpy, False);
    xdotool("key ctrl+F5");
    fs::path png, lvx;
    const auto until = std::chrono::steady_clock::now() + patience;
    while ((png.empty() || lvx.empty()) && std::chrono::steady_clock::now() < until) {
      for (auto& e : fs::directory_iterator(dir)) {
        if (e.path().extension() == ".png") png = e.path();
        if (e.path().extension() == ".lvx") lvx = e.path();
      }
      std::this_thread::sleep_for(50ms);
    }
    if (png.empty() || lvx.empty()) return {};
    return {png, lvx};
  }

};

constexpr long inputmasks = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | EnterWindowMask |
                            LeaveWindowMask | PointerMotionMask | ButtonMotionMask | KeymapStateMask | FocusChangeMask;

// A hack draws into the window it is given at that window's size, 4:3 with
// bars; makes no window of its own, asks for no input and grabs nothing,
// leaves the title alone; follows the window when it is resized; killed
// by SIGTERM (the shell's 143) as it ends at SIGTERM, the window left as it was.
TEST_F(Saver, AHackDrawsIntoTheWindowItIsGivenAndFollowsItsSize) {
  const ::Window w = make(640, 400);
  const int before = windows();
  start({"--window-id", hex(w), "--display", "shades"});
  // 640 x 400: the picture 533 x 400 in the middle, bars of 53 beside it
  EXPECT_TRUE(shows(w, [](const Shot& s) {
    return s.w == 640 && s.h == 400 && picture(s) && black(s, 0, 0, 50, 399) && black(s, 589, 0, 639, 399);
  })) << err();
  EXPECT_EQ(windows(), before) << "no window of its own";
  XWindowAttributes at{};
  ASSERT_TRUE(XGetWindowAttributes(dpy, w, &at));
  EXPECT_EQ(at.all_event_masks & inputmasks, 0) << hex(static_cast<unsigned long>(at.all_event_masks));
  EXPECT_NE(at.all_event_masks & StructureNotifyMask, 0) << "it follows the window's size";
  // nothing grabbed: the test can take the keyboard and the pointer itself
  EXPECT_EQ(XGrabKeyboard(dpy, DefaultRootWindow(dpy), False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess);
  XUngrabKeyboard(dpy, CurrentTime);
  EXPECT_EQ(XGrabPointer(dpy, DefaultRootWindow(dpy), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, 0, 0,
                         CurrentTime),
            GrabSuccess);
  XUngrabPointer(dpy, CurrentTime);
  char* name = nullptr;
  ASSERT_TRUE(XFetchName(dpy, w, &name) && name);
  EXPECT_STREQ(name, "the test's window");
  XFree(name);
  // made tall: 300 x 500 holds a 300 x 225 picture from row 137, bars above and below
  XResizeWindow(dpy, w, 300, 500);
  XSync(dpy, False);
  EXPECT_TRUE(shows(w, [](const Shot& s) {
    return s.w == 300 && s.h == 500 && black(s, 0, 0, 299, 134) && black(s, 0, 365, 299, 499) && picture(s);
  })) << err();
  kill(pid, SIGTERM);
  EXPECT_EQ(ended(), 143) << err();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
      << "the wait status: " << (WIFEXITED(status) ? "exited with " + std::to_string(WEXITSTATUS(status)) : "a signal");
  EXPECT_TRUE(XGetWindowAttributes(dpy, w, &at)) << "the window is the test's and is still there";
  EXPECT_EQ(windows(), before);
  EXPECT_EQ(err(), "");
}

// Where --root draws: the window XSCREENSAVER_WINDOW names, else the root
// window; --window-id names one itself.
TEST_F(Saver, WhereAHackDraws) {
  const ::Window w = make(400, 300);
  struct Case {
    const char* what;
    std::vector<std::string> args, env;
    bool root;  // on the root window, not the test's
  } cases[] = {
      {"--root with XSCREENSAVER_WINDOW", {"--root"}, {"XSCREENSAVER_WINDOW=" + hex(w)}, false},
      {"--root, XSCREENSAVER_WINDOW in decimal", {"--root"}, {"XSCREENSAVER_WINDOW=" + std::to_string(w)}, false},
      {"--root alone", {"--root"}, {}, true},
  };
  for (const auto& c : cases) {
    // the test's window black again, and hidden while the root is drawn on
    XClearWindow(dpy, w);
    if (c.root) XUnmapWindow(dpy, w);
    XSync(dpy, False);
    ASSERT_FALSE(picture(grab(w)));
    auto args = c.args;
    args.insert(args.end(), {"--display", "weave"});
    start(args, c.env);
    const ::Window on = c.root ? DefaultRootWindow(dpy) : w;
    EXPECT_TRUE(shows(on, [&](const Shot& s) { return s.w == (c.root ? 1024 : 400) && picture(s); })) << c.what << err();
    kill(pid, SIGTERM);
    EXPECT_EQ(ended(), 143) << c.what << err();
  }
}

// The framework may destroy the window before it ends the hack: the hack
// then ends by itself, at once, saying nothing.
TEST_F(Saver, AHackWhoseWindowIsDestroyedEnds) {
  const ::Window w = make(320, 240);
  start({"--window-id", hex(w), "--display", "twinkle"});
  ASSERT_TRUE(shows(w, picture)) << err();
  XDestroyWindow(dpy, w);
  XSync(dpy, False);
  EXPECT_EQ(ended(), 0) << err();
  EXPECT_EQ(err(), "");
}

// An id that names no window: one line and status 2, as other bad values.
TEST_F(Saver, AnIdThatNamesNoWindow) {
  const std::string none = "0x3fffff1";
  struct Case {
    std::vector<std::string> args, env;
    std::string says;
  } cases[] = {
      {{"--window-id", none}, {}, "lumivex: --window-id " + none + " names no window on the display " + display()},
      {{"--root"}, {"XSCREENSAVER_WINDOW=" + none}, "lumivex: XSCREENSAVER_WINDOW=" + none + " names no window"},
  };
  for (const auto& c : cases) {
    start(c.args, c.env);
    EXPECT_EQ(ended(), 2) << c.says;
    const std::string e = err();
    EXPECT_EQ(e.rfind(c.says, 0), 0u) << e;
    EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 2) << e;
    EXPECT_NE(e.find("\nTry 'lumivex --help'"), std::string::npos) << e;
  }
}

// The saver mode: full screen, a display straight away, no cursor; a key,
// a click and a move of the mouse end it with status 0, a move of a pixel
// (or of five) does not.
TEST_F(Saver, TheSaverModeEndsOnAKeyAClickOrAMove) {
  int ev = 0, er = 0;
  const bool fixes = XFixesQueryExtension(dpy, &ev, &er);
  auto cursor = [] { return cursorshown(dpy); };
  struct Case {
    const char* what;
    std::vector<std::string> still;  // xdotool lines that leave it running
    std::string ends;                // and the one that ends it
  } cases[] = {
      {"a key", {}, "key a"},
      {"Enter", {}, "key Return"},
      {"a click", {}, "click 1"},
      {"the wheel", {}, "click 5"},
      {"a move", {}, "mousemove 600 450"},
      {"a pixel, then five, then six", {"mousemove 513 384", "mousemove 517 379"}, "mousemove 518 384"},
  };
  for (const auto& c : cases) {
    xdotool("mousemove 512 384");
    start({"--saver"});
    const ::Window w = own();
    ASSERT_NE(w, 0u) << c.what << ": " << err();
    EXPECT_TRUE(shows(w, [](const Shot& s) { return s.w == 1024 && s.h == 768 && picture(s); })) << c.what;
    if (fixes) {
      const auto until = std::chrono::steady_clock::now() + patience;
      while (cursor() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
      EXPECT_FALSE(cursor()) << c.what << ": the cursor hidden";
    }
    XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
    XSync(dpy, False);
    for (const auto& l : c.still) {
      xdotool(l);
      EXPECT_EQ(ended(500ms), -1) << c.what << ": " << l;
    }
    xdotool(c.ends);
    EXPECT_EQ(ended(), 0) << c.what << ": " << err();
    stop();
  }
}

// The saver leaves the pointer where it was: at the same place while it
// runs, and once a key has ended it (away from the screen's middle, where a
// full-screen window might put it).
TEST_F(Saver, TheSaverLeavesThePointerWhereItWas) {
  auto where = [] {
    ::Window root, child;
    int x = -1, y = -1, wx, wy;
    unsigned mask;
    XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &x, &y, &wx, &wy, &mask);
    return std::pair{x, y};
  };
  xdotool("mousemove 300 200");
  ASSERT_EQ(where(), (std::pair{300, 200}));
  start({"--saver", "--display", "weave"});
  const ::Window w = own();
  ASSERT_NE(w, 0u) << err();
  EXPECT_TRUE(shows(w, picture)) << err();
  EXPECT_EQ(where(), (std::pair{300, 200})) << "while it runs";
  XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
  XSync(dpy, False);
  xdotool("key a");
  EXPECT_EQ(ended(), 0) << err();
  EXPECT_EQ(where(), (std::pair{300, 200})) << "once it has ended";
}

// --cycle: the displays follow one another as if typed, and what the window
// shows is what the program itself makes of those keys, its colour carried
// from one display to the next: a screenshot in a later display, with the
// run up to it as a replay script (LUMIVEX_TRANSCRIPT), is the picture
// lumivex-replay makes of that script, byte for byte.
TEST_F(Saver, TheCycleTypesTheNextDisplayAndCarriesTheColourOver) {
  // a cycle of 0.6 s (0.01 minutes) from Shades: Windows from 0.6 s, Weave from 1.2 s...
  start({"--window", "--display", "shades", "--cycle", "0.01"}, {"LUMIVEX_TRANSCRIPT=1"});
  const ::Window w = own();
  ASSERT_NE(w, 0u) << err();
  EXPECT_TRUE(shows(w, picture)) << err();
  // shots until one is taken in the second display or later (Windows typed)
  fs::path png, lvx;
  const auto until = std::chrono::steady_clock::now() + patience;
  do {
    std::this_thread::sleep_for(300ms);
    std::tie(png, lvx) = shoot(w);
    ASSERT_FALSE(png.empty()) << err();
  } while (slurp(lvx).find("keys \"2\\x0d\"\n") == std::string::npos && std::chrono::steady_clock::now() < until);
  kill(pid, SIGTERM);
  EXPECT_EQ(ended(), 143) << err();
  // the keys typed: Shades, then a key and Windows, and so on
  const std::string script = slurp(lvx);
  const auto one = script.find("keys \"1\\x0d\"\n"), stop = script.find("keys \" \"\n", one),
             two = script.find("keys \"2\\x0d\"\n", stop);
  EXPECT_EQ(script.rfind("time ", 0), 0u) << script;
  EXPECT_NE(one, std::string::npos) << script;
  EXPECT_NE(stop, std::string::npos) << script;
  EXPECT_NE(two, std::string::npos) << script;
  // the screenshot is of a display (its whole palette of 256), not the menu (16)
  Png shot;
  {
    std::FILE* f = std::fopen(png.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    readfrom(f, shot);
    std::fclose(f);
  }
  ASSERT_TRUE(shot.ok);
  EXPECT_EQ(shot.plte.size(), 256u) << "a display, not the menu";
  // and lumivex-replay makes the same picture of the run
  const std::string cmd = "cd '" + dir.string() + "' && '" LUMIVEX_REPLAY "' '" + lvx.string() + "' 2>replay.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << slurp(dir / "replay.txt");
  const fs::path again = png.parent_path() / (png.stem().string() + "-again.png");
  ASSERT_TRUE(fs::exists(again)) << script;
  EXPECT_TRUE(slurp(again) == slurp(png)) << "the replay's picture differs from the window's\n" << script;
}

// The display asked for starts at any speed: below the refresh rate the
// menu's discard loop waits frames for its key test, and a number typed
// then would be dropped. The screenshot (the model's frame) is of the
// display mode, its palette of 256, not the menu's 16.
TEST_F(Saver, TheDisplayAskedForStartsAtAnySpeed) {
  for (const char* speed : {"2", "1000", "max"}) {
    start({"--window", "--display", "weave", "--speed", speed}, {"LUMIVEX_TRANSCRIPT=1"});
    const ::Window w = own();
    ASSERT_NE(w, 0u) << err();
    // shots until one is of the display (a number dropped leaves it at the
    // menu for good)
    fs::path png, lvx;
    Png shot;
    const auto until = std::chrono::steady_clock::now() + patience;
    do {
      std::this_thread::sleep_for(300ms);
      std::tie(png, lvx) = shoot(w);
      ASSERT_FALSE(png.empty()) << speed << ": " << err();
      shot = Png{};
      std::FILE* f = std::fopen(png.c_str(), "rb");
      ASSERT_NE(f, nullptr);
      readfrom(f, shot);
      std::fclose(f);
      EXPECT_TRUE(shot.ok) << speed;
    } while (shot.plte.size() != 256u && std::chrono::steady_clock::now() < until);
    EXPECT_EQ(shot.plte.size(), 256u) << speed << " passes a second: still the menu\n" << slurp(lvx);
    kill(pid, SIGTERM);
    EXPECT_EQ(ended(), 143) << err();
    for (auto& e : fs::directory_iterator(dir))
      if (e.path().filename() != "err.txt") fs::remove(e.path());
  }
}

// A hack shows its display straight away: the menu's text is drawn at
// the refill where the display's number is typed, and the display's first
// frame follows it at once (the key test after a key is granted at once),
// so the menu is never shown. Looked at as fast as the server answers, many
// times a frame, from the start until the display has been seen in a
// hundred looks (the menu's moment is before its first frame).
TEST_F(Saver, AHackNeverShowsTheMenu) {
  const ::Window w = make(640, 400);
  // What the window shows, read straight from the image: the menu's white
  // text (1), the display (2: colours and no text; the window is black
  // until lumivex draws), or nothing yet (0).
  auto look = [&] {
    XImage* im = XGetImage(dpy, w, 0, 0, 640, 400, AllPlanes, ZPixmap);
    if (!im) return 0;
    int white = 0, coloured = 0;
    if (im->bits_per_pixel == 32)
      for (int y = 0; y < 400; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(im->data + y * im->bytes_per_line);
        for (int x = 0; x < 640; ++x) {
          const std::uint32_t p = row[x] & 0xFFFFFF;
          white += p == 0xFFFFFF;
          coloured += p != 0 && p != 0xFFFFFF;
        }
      }
    XDestroyImage(im);
    return white > 500 ? 1 : coloured > 0 ? 2 : 0;
  };
  for (const char* speed : {"2", "1000"}) {
    XClearWindow(dpy, w);
    XSync(dpy, False);
    start({"--window-id", hex(w), "--display", "twinkle", "--speed", speed});
    const auto until = std::chrono::steady_clock::now() + patience;
    int looks = 0, seen = 0, shown = 0;
    while ((shown < 100 || looks < 100) && std::chrono::steady_clock::now() < until) {
      ++looks;
      const int now = look();
      seen += now == 1;
      shown += now == 2;
    }
    EXPECT_GE(shown, 100) << speed << " passes a second: the display in " << shown << " of " << looks << " looks";
    EXPECT_EQ(seen, 0) << speed << " passes a second: the menu in " << seen << " of " << looks << " looks";
    kill(pid, SIGTERM);
    EXPECT_EQ(ended(), 143) << err();
  }
}

// ---- The real XScreenSaver --------------------------------------------------

// A process's state letter ('R', 'S', 'Z'...), 0 when there is none.
char state(pid_t p) {
  std::ifstream in("/proc/" + std::to_string(p) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), {});
  const auto close = all.rfind(')');
  return close == std::string::npos || close + 2 >= all.size() ? 0 : all[close + 2];
}
bool alive(pid_t p) {
  const char c = state(p);
  return c != 0 && c != 'Z' && c != 'X';
}
// The processes running a program file, by its path.
std::vector<pid_t> running(const fs::path& exe) {
  std::vector<pid_t> found;
  for (auto& e : fs::directory_iterator("/proc")) {
    const std::string n = e.path().filename().string();
    if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    if (fs::read_symlink(e.path() / "exe", ec) == exe && alive(std::stoi(n))) found.push_back(std::stoi(n));
  }
  return found;
}
// How long each thread of process p has waited, runnable, for a CPU (the
// scheduler's count, in nanoseconds), by thread id, added to what was seen
// before (a thread's count stays once it is gone).
void waited(pid_t p, std::map<std::string, std::int64_t>& by) {
  std::error_code ec;
  for (auto& e : fs::directory_iterator("/proc/" + std::to_string(p) + "/task", ec)) {
    std::istringstream in(slurp(e.path() / "schedstat"));
    std::int64_t run = 0, wait = 0;
    if (in >> run >> wait) by[e.path().filename().string()] = wait;
  }
}
std::string environ(pid_t p, const std::string& name) {
  const std::string all = slurp("/proc/" + std::to_string(p) + "/environ");
  std::size_t at = 0;
  while (at < all.size()) {
    const auto end = all.find('\0', at);
    const std::string v = all.substr(at, end - at);
    if (v.rfind(name + "=", 0) == 0) return v.substr(name.size() + 1);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return "";
}

// XScreenSaver itself, with a ~/.xscreensaver listing lumivex as two hacks:
// activated, it starts lumivex --root with XSCREENSAVER_WINDOW naming its
// window, and the screen shows a display (not the menu, not black); the
// second hack chosen, it ends the first with SIGTERM, which the hack dies of
// as XScreenSaver's own do, so that its log (verbose) has the end as normal;
// deactivated, it ends lumivex within a second and nothing of it is left.
// XScreenSaver refuses to start hacks as root, so as root it runs (with
// xscreensaver-command) as the user nobody, and this test is made the
// reaper of the hacks it orphans.
TEST_F(Saver, XScreenSaverRunsItAsAHack) {
  if (!have("xscreensaver") || !have("xscreensaver-command")) GTEST_SKIP() << "XScreenSaver is not installed";
  const bool root = geteuid() == 0;
  if (root && !have("setpriv")) GTEST_SKIP() << "no setpriv to run XScreenSaver as another user";
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  // lumivex copied where any user can run it, and a home of the user's own
  const fs::path exe = dir / "lumivex", home = dir / "home";
  fs::copy_file(LUMIVEX, exe);
  fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                           fs::perms::others_exec);
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                           fs::perms::others_exec);
  fs::create_directories(home);
  std::ofstream(home / ".xscreensaver") << "timeout:\t0:30:00\n"
                                           "cycle:\t\t0:00:00\n"
                                           "lock:\t\tFalse\n"
                                           "fade:\t\tFalse\n"
                                           "unfade:\t\tFalse\n"
                                           "splash:\t\tFalse\n"
                                           "dpmsEnabled:\tFalse\n"
                                           "mode:\t\tone\n"
                                           "selected:\t0\n"
                                           "programs:\t\"lumivex\" " << exe.string() << " --root\t\\n\\\n"
                                           "\t\"weave\" " << exe.string() << " --root --display weave\t\\n\n";
  if (root) {
    ASSERT_EQ(chown(home.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown((home / ".xscreensaver").c_str(), 65534, 65534), 0);
    // local clients of other users may connect
    if (have("xhost")) std::system(("DISPLAY=" + display() + " xhost +local: >/dev/null 2>&1").c_str());
  }
  const std::string as = root ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  // (in the sanitizer build, leaks are checked elsewhere: the display
  // libraries leave blocks behind at exit that LeakSanitizer cannot name)
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string env = "env -u XSCREENSAVER_WINDOW HOME='" + home.string() + "' DISPLAY=" + display() + " " +
                          (asan ? "ASAN_OPTIONS='" + std::string(asan) + ":detect_leaks=0' " : std::string());
  auto command = [&](const std::string& what) {
    return std::system((env + as + "xscreensaver-command " + what + " >>'" + (dir / "command.txt").string() +
                        "' 2>&1").c_str());
  };
  const pid_t daemon = fork();
  if (daemon == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const std::string log = (dir / "xscreensaver.txt").string();
    freopen(log.c_str(), "w", stdout);
    freopen(log.c_str(), "a", stderr);
    execl("/bin/sh", "sh", "-c", ("exec " + env + as + "xscreensaver --no-splash -verbose").c_str(), nullptr);
    _exit(127);
  }
  auto reap = [] {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  };
  auto finish = [&] {
    command("-exit");
    for (int i = 0; i < 100 && waitpid(daemon, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(20ms);
    kill(daemon, SIGKILL);
    waitpid(daemon, nullptr, 0);
    for (pid_t p : running(exe)) kill(p, SIGKILL);
    reap();
  };
  // up once it answers
  bool up = false;
  for (const auto until = std::chrono::steady_clock::now() + patience; !up && std::chrono::steady_clock::now() < until;) {
    up = command("-time") == 0;
    if (!up) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(up) << slurp(dir / "xscreensaver.txt") << slurp(dir / "command.txt");
  ASSERT_EQ(command("-activate"), 0) << slurp(dir / "command.txt");
  // the one hack running, once it is the only one and not first
  auto thehack = [&](pid_t first) -> pid_t {
    std::vector<pid_t> hacks;
    for (const auto until = std::chrono::steady_clock::now() + patience; std::chrono::steady_clock::now() < until;) {
      hacks = running(exe);
      if (hacks.size() == 1 && hacks[0] != first) return hacks[0];
      std::this_thread::sleep_for(50ms);
    }
    return 0;
  };
  const pid_t first = thehack(0);
  if (!first) finish();
  ASSERT_NE(first, 0) << slurp(dir / "xscreensaver.txt");
  EXPECT_TRUE(shows(DefaultRootWindow(dpy), picture)) << slurp(dir / "xscreensaver.txt");
  // The second hack chosen: the first ended with SIGTERM, its end in the log
  // as a normal one (an exit with 143 is "exited abnormally with status
  // -113" there)
  ASSERT_EQ(command("-select 1"), 0) << slurp(dir / "command.txt");
  const pid_t hack = thehack(first);
  if (!hack) finish();
  ASSERT_NE(hack, 0) << slurp(dir / "xscreensaver.txt");
  const std::string normal = "child pid " + std::to_string(first) + " (" + exe.string() + ") exited normally with SIGTERM";
  for (const auto until = std::chrono::steady_clock::now() + patience;
       slurp(dir / "xscreensaver.txt").find(normal) == std::string::npos && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(50ms);
  EXPECT_NE(slurp(dir / "xscreensaver.txt").find(normal), std::string::npos) << slurp(dir / "xscreensaver.txt");
  EXPECT_EQ(slurp(dir / "xscreensaver.txt").find("(" + exe.string() + ") exited abnormally"), std::string::npos)
      << slurp(dir / "xscreensaver.txt");
  // lumivex --root, on the window XScreenSaver made for it
  const std::string cmdline = slurp("/proc/" + std::to_string(hack) + "/cmdline");
  EXPECT_NE(cmdline.find(std::string("--root")), std::string::npos) << cmdline;
  const std::string named = environ(hack, "XSCREENSAVER_WINDOW");
  const ::Window given = std::strtoul(named.c_str(), nullptr, 0);
  EXPECT_NE(given, 0u) << "XSCREENSAVER_WINDOW=" << named;
  XWindowAttributes at{};
  EXPECT_TRUE(given && XGetWindowAttributes(dpy, given, &at)) << named;
  // the screen shows a display, there and on the whole screen
  EXPECT_TRUE(shows(given, picture)) << slurp(dir / "xscreensaver.txt");
  EXPECT_TRUE(shows(DefaultRootWindow(dpy), [](const Shot& s) { return s.w == 1024 && s.h == 768 && picture(s); }))
      << slurp(dir / "xscreensaver.txt");
  // Deactivated: lumivex gone within a second, nothing of it left. A loaded
  // machine keeps an ending lumivex waiting for a CPU (runnable, not
  // running) for as long again: the second is of the time it was not kept
  // waiting so, by the scheduler's own count (schedstat; the longest wait of
  // any one of its threads, none counted twice).
  std::map<std::string, std::int64_t> before, after;
  waited(hack, before);
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(command("-deactivate"), 0) << slurp(dir / "command.txt");
  while (alive(hack) && std::chrono::steady_clock::now() - t0 < patience) {
    waited(hack, after);
    std::this_thread::sleep_for(5ms);
  }
  const auto took = std::chrono::steady_clock::now() - t0;
  std::chrono::nanoseconds kept{0};
  for (const auto& [tid, ns] : after)
    kept = std::max(kept, std::chrono::nanoseconds(ns - (before.count(tid) ? before[tid] : 0)));
  kept = std::min<std::chrono::nanoseconds>(kept, took);
  auto ms = [](std::chrono::nanoseconds d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
  EXPECT_FALSE(alive(hack)) << slurp(dir / "xscreensaver.txt");
  EXPECT_LT(took - kept, 1000ms) << ms(took) << " ms, " << ms(kept) << " of them waiting for a CPU";
  RecordProperty("deactivated_ms", static_cast<int>(ms(took)));
  RecordProperty("deactivated_waiting_for_a_cpu_ms", static_cast<int>(ms(kept)));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(running(exe).empty()) << "a lumivex still running";
  const std::string log = slurp(dir / "xscreensaver.txt");
  EXPECT_EQ(log.find("lumivex:"), std::string::npos) << "lumivex said something: " << log;
  finish();
}

}  // namespace
