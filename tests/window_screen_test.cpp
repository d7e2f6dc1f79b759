// What the window shows over the program's picture and when: the notices,
// the line entry, the icon, clicks, the keys and the recording's marker,
// the pause, the hint of the start, the cursor, frames not drawn again.
#include "tests/windowhost.h"

using namespace windowhost;

namespace {


// A notice is drawn over the picture by the window, never into the frame:
// in the line entry (a still frame) a screenshot's notice shows in the top
// left corner and goes after about two seconds, and a second screenshot
// taken while the first one's notice shows is the same file.
TEST_F(WindowHost, NoticesShowOverThePictureNeverInIt) {
  ::Window w = 0;
  const Shot still = atstillentry(w);
  ASSERT_FALSE(still.px.empty()) << "the line entry, still: " << err();
  auto diff = [&](const Shot& s) { return differ(s, still); };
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
  ::Window w = 0;
  const Shot still = atstillentry(w);
  ASSERT_FALSE(still.px.empty()) << "the line entry, still: " << err();
  auto diff = [&](const Shot& s) { return differ(s, still); };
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

}  // namespace
