// lumivex in a real window under Xvfb, started by the test: starting, the
// window's size, keys and the speed, closing, signals, a display that
// fails or is not there.
#include "tests/windowhost.h"

using namespace windowhost;

namespace {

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
  // when the host slept through three frames. ThreadSanitizer's build draws
  // a frame in about as long as the bound, so there only the menu's coming
  // back at all is held.
  if (!std::getenv("TSAN_OPTIONS")) {
    EXPECT_LT(ms[ms.size() / 2], 35.0) << "median of " << ms.front() << " to " << ms.back() << " ms";
  }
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
  // ThreadSanitizer's build takes some 0.2 to 0.35 s from a key to the menu
  // shown on two loaded cores, its drawing alone: there the bound is just
  // short of the half pass a host that waits for the next pass takes.
  const double bound = std::getenv("TSAN_OPTIONS") ? 0.45 : 0.25;
  EXPECT_LT(passes[passes.size() / 2], bound) << "median of " << passes.front() << " to " << passes.back() << " passes";
  keys("type 0");
  keys("key Return");
  EXPECT_EQ(ended(), 0) << err();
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
