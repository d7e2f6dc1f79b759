// What the window writes: screenshots and where they go, the remembered
// choices, recordings however the program ends.
#include "tests/windowhost.h"

using namespace windowhost;

namespace windowhost {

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

}  // namespace windowhost

namespace {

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

}  // namespace
