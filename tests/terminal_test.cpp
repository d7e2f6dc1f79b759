// lumivex-term in a real terminal: tmux, whose capture-pane -e reads the
// screen back with its colours. The menu's text, a display's colours held
// cell by cell to the replay of the same run, the keys, a resize, the
// terminal put back after every way of ending, and what happens without a
// terminal at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "hosts/terminal/colors.h"
#include "tests/pngread.h"
#include "tests/scratch.h"
#include "tests/termscreen.h"

using namespace std::chrono_literals;

namespace {

const std::string menu[] = {"Hit any key to stop display", "Choose lumivex display:", "(0) Exit program",
                            "(1) Shades", "(2) Windows", "(3) Weave", "(4) Scribble", "(5) Random Walk 1",
                            "(6) Random Walk 2", "(7) Texture", "(8) Twinkle", "="};

std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string sh(const std::string& cmd) {
  std::string out;
  if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
    char b[4096];
    std::size_t n;
    while ((n = std::fread(b, 1, sizeof b, p)) > 0) out.append(b, n);
    ::pclose(p);
  }
  return out;
}

// The largest 4:3 rectangle in a terminal of cols x rows, in half cells.
struct Rect {
  int x, y, w, h;
};
Rect fourbythree(int cols, int rows) {
  const int hh = 2 * rows;
  Rect r{0, 0, cols, hh};
  if (cols * 3 <= hh * 4)
    r.h = cols * 3 / 4;
  else
    r.w = hh * 4 / 3;
  r.x = (cols - r.w) / 2;
  r.y = (hh - r.h) / 2;
  return r;
}

// One tmux server of the test's own, its one pane running lumivex-term in
// a shell that notes the terminal's settings before and after it and its
// exit status.
class Tmux {
 public:
  explicit Tmux(const std::string& name)
      : dir_(name), sock_(dir_.path + "tmux") {}  // the server's socket goes with the folder
  ~Tmux() { tmux("kill-server"); }
  const std::string& dir() const { return dir_.path; }

  std::string tmux(const std::string& args) const {
    return sh("tmux -S '" + sock_ + "' -f /dev/null " + args + " 2>/dev/null");
  }

  // Starts lumivex-term with args in a cols x rows terminal; before: shell
  // lines run first (a trap, say).
  void start(const std::string& args, int cols, int rows, const std::string& before = "") {
    cols_ = cols;
    rows_ = rows;
    std::ofstream(dir() + "run.sh") << "cd '" << dir() << "'\n"
                                    << "stty -g > before\n"
                                    << before << "\n"
                                    << "'" << LUMIVEX_TERM << "' " << args << " 2> err\n"
                                    << "echo $? > status.new; mv status.new status\n"
                                    << "stty -g > after\n"
                                    << "printf 'ended\\n'\n"
                                    << "exec sleep 600\n";
    tmux("new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
         " -e LANG=C.UTF-8 -e LC_ALL=C.UTF-8 \"sh '" + dir() + "run.sh'\"");
  }

  termscreen::Screen capture() const {
    termscreen::Screen s(cols_, rows_);
    s.feed(tmux("capture-pane -e -p -N"));
    return s;
  }

  bool waitfor(const std::function<bool(const termscreen::Screen&)>& want, std::chrono::milliseconds most = 5000ms) {
    const auto until = std::chrono::steady_clock::now() + most;
    for (;;) {
      if (want(capture())) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(50ms);
    }
  }

  void keys(const std::string& k) const { tmux("send-keys " + k); }
  void resize(int cols, int rows) {
    cols_ = cols;
    rows_ = rows;
    tmux("resize-window -x " + std::to_string(cols) + " -y " + std::to_string(rows));
  }

  // lumivex-term's process: the child of the pane's shell.
  pid_t pid() const {
    const std::string shpid = tmux("display -p '#{pane_pid}'");
    const std::string kids = slurp("/proc/" + std::to_string(std::atoi(shpid.c_str())) + "/task/" +
                                   std::to_string(std::atoi(shpid.c_str())) + "/children");
    return static_cast<pid_t>(std::atoi(kids.c_str()));
  }

  // Its exit status as the shell saw it (-1: not ended within the time).
  int status(std::chrono::milliseconds most = 5000ms) const {
    const auto until = std::chrono::steady_clock::now() + most;
    while (std::chrono::steady_clock::now() < until) {
      const std::string s = slurp(dir() + "status");
      if (!s.empty()) return std::atoi(s.c_str());
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }
  std::string err() const { return slurp(dir() + "err"); }

  // The terminal as the shell found it again: its settings the same, the
  // ordinary screen, the cursor shown, and the shell's next line in plain
  // colours.
  void putback(const std::string& what) {
    ASSERT_TRUE(waitfor([](const termscreen::Screen& s) { return s.all().find("ended") != std::string::npos; }))
        << what;
    EXPECT_EQ(slurp(dir() + "before"), slurp(dir() + "after")) << what;
    EXPECT_FALSE(slurp(dir() + "before").empty()) << what;
    EXPECT_EQ(tmux("display -p '#{alternate_on} #{cursor_flag}'"), "0 1\n") << what;
    const std::string lines = tmux("capture-pane -e -p");
    const auto at = lines.find("ended");
    ASSERT_NE(at, std::string::npos) << what;
    const auto from = lines.rfind('\n', at);
    EXPECT_EQ(lines.substr(from == std::string::npos ? 0 : from + 1, at + 5 - (from == std::string::npos ? 0 : from + 1)),
              "ended")
        << what << ": the shell's line is drawn in colours left set";
  }

 private:
  ScratchDir dir_;
  std::string sock_;
  int cols_ = 0, rows_ = 0;
};

bool showsmenu(const termscreen::Screen& s) { return s.all().find("Choose lumivex display:") != std::string::npos; }
// A display: no menu, and something drawn (the screen is black until then).
bool showspixels(const termscreen::Screen& s) {
  if (showsmenu(s)) return false;
  for (const auto& c : s.cells) {
    const termscreen::Color t = c.top();
    if (t.kind != termscreen::Color::unset && !(t == termscreen::rgb(0)) && !(t == termscreen::index(16)) &&
        !(t == termscreen::index(0)))
      return true;
  }
  return false;
}

// Down to a pass a second: Ctrl+F11 ten times from the default 1000, until
// the foot says so and the notice has gone again. What was drawn at the
// default speed stays, and changes once a second.
bool slow(Tmux& t) {
  for (int i = 0; i < 10; ++i) t.keys("C-F11");
  auto says = [](const termscreen::Screen& s) { return s.all().find(" 1 pass/s ") != std::string::npos; };
  return t.waitfor(says) && t.waitfor([&](const termscreen::Screen& s) { return !says(s); });
}

// The menu's text where a terminal of at least 80 x 25 puts it (the top
// left of the 4:3 rectangle), white on the background that drifts; a
// display chosen by its number and Enter; any key brings the menu back.
TEST(TerminalHost, TheMenuIsTextAndKeysChooseADisplayAndBringItBack) {
  Tmux t("menu");
  t.start("--colors 24bit", 100, 30);
  ASSERT_TRUE(t.waitfor(showsmenu)) << t.err();
  const termscreen::Screen s = t.capture();
  const Rect r = fourbythree(100, 30);  // 80 x 60 half cells at column 10
  for (int row = 0; row < 12; ++row)
    EXPECT_EQ(s.text(row).substr(static_cast<std::size_t>(r.x), menu[row].size()), menu[row]) << s.all();
  const termscreen::Color back = s.at(r.x, 20).bg;
  EXPECT_EQ(back.kind, termscreen::Color::rgb);
  for (int col = r.x; col < r.x + 27; ++col) {
    EXPECT_EQ(s.at(col, 0).bg, back) << col;
    if (s.at(col, 0).ch != ' ') {
      EXPECT_EQ(s.at(col, 0).fg, termscreen::rgb(0xFFFFFF)) << col;
    }
  }
  EXPECT_EQ(s.at(0, 0).bg, termscreen::rgb(0)) << "the bars are black";
  EXPECT_EQ(s.at(99, 29).bg, termscreen::rgb(0));
  t.keys("3 Enter");
  EXPECT_TRUE(t.waitfor(showspixels)) << t.capture().all();
  t.keys("x");
  EXPECT_TRUE(t.waitfor(showsmenu)) << t.capture().all();
  t.keys("0 Enter");
  EXPECT_EQ(t.status(), 0) << t.err();
  t.putback("0 and Enter");
}

// A display drawn at the default speed and then slowly (a pass a second), read back with its colours,
// cell by cell against the frame lumivex-replay draws from the run's own
// transcript: each half cell the mean of the display's pixels under it, in
// 24-bit exactly, in 256 colours the palette's nearest. The frame shown is the
// last one sent, or (a pass made between the capture and the end) the one
// before it.
TEST(TerminalHost, ADisplaysColoursAreTheReplaysCellByCell) {
  for (const char* depth : {"24bit", "256"}) {
    const bool truecolour = std::string(depth) == "24bit";
    Tmux t(std::string("replay") + depth);
    t.start(std::string("--colors ") + depth + " --display shades --transcript run.lvx", 90, 26);
    ASSERT_TRUE(t.waitfor(showspixels)) << t.err();
    std::this_thread::sleep_for(1000ms);
    ASSERT_TRUE(slow(t)) << t.capture().all();
    std::this_thread::sleep_for(1000ms);  // the guard's last changes let through
    termscreen::Screen s = t.capture();
    for (int i = 0; i < 20; ++i) {  // between two passes
      std::this_thread::sleep_for(150ms);
      termscreen::Screen again = t.capture();
      bool same = true;
      for (std::size_t k = 0; k < s.cells.size() && same; ++k)
        same = s.cells[k].ch == again.cells[k].ch && s.cells[k].fg == again.cells[k].fg &&
               s.cells[k].bg == again.cells[k].bg;
      s = again;
      if (same) break;
    }
    t.keys("C-c");
    ASSERT_EQ(t.status(), 130) << t.err();
    const std::string script = slurp(t.dir() + "run.lvx");
    ASSERT_NE(script.find("keys \"1\\x0d\""), std::string::npos) << script;
    // the frame sent last, and the one a pass before
    std::string before = script;
    const auto idle = before.rfind("idle ");
    if (idle != std::string::npos) {
      const long n = std::atol(before.c_str() + idle + 5);
      before = before.substr(0, idle) + (n > 1 ? "idle " + std::to_string(n - 1) + "\n" : "");
    }
    int matched = 0;
    std::string counts;
    for (const std::string& run : {script, before}) {
      std::ofstream(t.dir() + "snap.lvx") << run << "snap \"" << t.dir() << "shown.png\"\n";
      std::remove((t.dir() + "shown.png").c_str());
      ASSERT_EQ(std::system(("'" + std::string(LUMIVEX_REPLAY) + "' '" + t.dir() + "snap.lvx'").c_str()), 0);
      const Png png = readpng(t.dir() + "shown.png");
      ASSERT_TRUE(png.ok);
      ASSERT_EQ(png.w, 320u);
      const Rect r = fourbythree(90, 26);
      long wrong = 0, cells = 0;
      for (int y = 0; y < 26; ++y)
        for (int x = 0; x < 90; ++x) {
          const termscreen::Cell& c = s.at(x, y);
          for (int half = 0; half < 2; ++half) {
            const int hy = 2 * y + half;
            termscreen::Color want = termscreen::rgb(0);
            if (x >= r.x && x < r.x + r.w && hy >= r.y && hy < r.y + r.h) {
              // the mean of the screen's pixels under it, on the 640 x 200
              // grid (a display's pixel two of it side by side)
              const int i = x - r.x, j = hy - r.y;
              const int x0 = i * 640 / r.w, x1 = std::max(x0 + 1, (i + 1) * 640 / r.w);
              const int y0 = j * 200 / r.h, y1 = std::max(y0 + 1, (j + 1) * 200 / r.h);
              unsigned sum[3] = {0, 0, 0}, n = 0;
              for (int gy = y0; gy < y1; ++gy)
                for (int gx = x0; gx < x1; ++gx, ++n) {
                  const png_color p = png.plte[png.at(static_cast<unsigned>(gx / 2), static_cast<unsigned>(gy))];
                  sum[0] += p.red;
                  sum[1] += p.green;
                  sum[2] += p.blue;
                }
              want = termscreen::rgb((sum[0] + n / 2) / n << 16 | (sum[1] + n / 2) / n << 8 | (sum[2] + n / 2) / n);
            }
            if (!truecolour) {
              want = termscreen::index(term::nearest256(want.v));
            }
            const termscreen::Color got = half ? c.bottom() : c.top();
            wrong += !(got == want);
            ++cells;
          }
        }
      if (wrong == 0) ++matched;
      counts += std::to_string(wrong) + " of " + std::to_string(cells) + " half cells differ; ";
      RecordProperty(std::string(depth) + (run == script ? " last" : " before"), std::to_string(wrong));
    }
    EXPECT_GE(matched, 1) << depth << ": the capture is neither frame (" << counts << ")\n" << script;
  }
}

// The terminal exactly as before after each way of ending, in the middle
// of a display drawing at the default speed (the menu for 0 and Enter).
TEST(TerminalHost, EveryEndPutsTheTerminalBack) {
  const struct {
    const char* what;
    const char* keys;  // typed, or
    int sig;           // sent
    int status;
  } cases[] = {
      {"0 and Enter", "0 Enter", 0, 0},
      {"Ctrl+C", "C-c", 0, 130},
      {"SIGTERM", nullptr, SIGTERM, 128 + SIGTERM},
      {"SIGHUP", nullptr, SIGHUP, 128 + SIGHUP},
      {"a crash (SIGSEGV)", nullptr, SIGSEGV, 128 + SIGSEGV},
      {"an abort", nullptr, SIGABRT, 128 + SIGABRT},
  };
  for (const auto& c : cases) {
    Tmux t(std::string("end") + std::to_string(c.status));
    t.start("--colors 256 --display weave", 120, 40);
    ASSERT_TRUE(t.waitfor(showspixels)) << c.what << ": " << t.err();
    if (c.status == 0) {  // from the menu, once it is up: keys before it are dropped
      t.keys("x");
      ASSERT_TRUE(t.waitfor(showsmenu)) << t.capture().all();
    }
    if (c.keys)
      t.keys(c.keys);
    else
      ::kill(t.pid(), c.sig);
    EXPECT_EQ(t.status(), c.status) << c.what << ": " << t.err();
    t.putback(c.what);
  }
}

// The terminal gone (the pane closed, its hang-up ignored as under nohup):
// the write that fails ends the run with status 1 and says why.
TEST(TerminalHost, TheTerminalGoneEndsItWithStatus1) {
  Tmux t("gone");
  t.start("--colors 24bit --display weave", 80, 25, "trap '' HUP");
  ASSERT_TRUE(t.waitfor(showspixels)) << t.err();
  t.tmux("kill-pane");
  EXPECT_EQ(t.status(), 1) << t.err();
  EXPECT_NE(t.err().find("lumivex-term: "), std::string::npos) << t.err();
  EXPECT_NE(t.err().find("terminal"), std::string::npos) << t.err();
}

// A resize refits the picture at once, even in a display that changes once
// a second: the bars beside the 4:3 rectangle of the new size.
TEST(TerminalHost, AResizeRefitsAtOnce) {
  Tmux t("resize");
  t.start("--colors 24bit --display shades", 100, 30);
  ASSERT_TRUE(t.waitfor(showspixels)) << t.err();
  std::this_thread::sleep_for(1000ms);  // every pixel drawn
  ASSERT_TRUE(slow(t)) << t.capture().all();
  for (const auto& [cols, rows] : {std::pair{120, 40}, std::pair{60, 20}, std::pair{81, 50}}) {
    t.resize(cols, rows);
    const Rect r = fourbythree(cols, rows);
    auto fitted = [&](const termscreen::Screen& s) {
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
          for (int half = 0; half < 2; ++half) {
            const int hy = 2 * y + half;
            const bool in = x >= r.x && x < r.x + r.w && hy >= r.y && hy < r.y + r.h;
            const termscreen::Color c = half ? s.at(x, y).bottom() : s.at(x, y).top();
            if (!in && !(c == termscreen::rgb(0))) return false;
            if (in && (x == r.x || x == r.x + r.w - 1) && c == termscreen::rgb(0)) return false;
          }
      return true;
    };
    EXPECT_TRUE(t.waitfor(fitted, 700ms)) << cols << " x " << rows << "\n" << t.capture().all();
  }
  t.keys("C-c");
  EXPECT_EQ(t.status(), 130);
}

// F1 shows the keys over the picture and the next key only hides them;
// Ctrl+F12 and Ctrl+F11 change the speed and say so at the foot.
TEST(TerminalHost, HelpAndSpeedKeys) {
  Tmux t("keys");
  t.start("--colors 24bit --display twinkle", 100, 30);
  ASSERT_TRUE(t.waitfor(showspixels)) << t.err();
  t.keys("F1");
  auto says = [](const std::string& text) {
    return [text](const termscreen::Screen& s) { return s.all().find(text) != std::string::npos; };
  };
  EXPECT_TRUE(t.waitfor(says("lumivex: the keys"))) << t.capture().all();
  t.keys("a");
  EXPECT_TRUE(t.waitfor([](const termscreen::Screen& s) {
    return s.all().find("the keys") == std::string::npos && showspixels(s);
  })) << "the key that hides the help stops no display\n" << t.capture().all();
  t.keys("C-F12");
  EXPECT_TRUE(t.waitfor(says(" 2000 passes/s "))) << t.capture().all();
  t.keys("C-F11");
  t.keys("C-F11");
  EXPECT_TRUE(t.waitfor(says(" 500 passes/s "))) << t.capture().all();
  EXPECT_FALSE(showsmenu(t.capture()));
  t.keys("C-c");
  EXPECT_EQ(t.status(), 130);
}

// As tmux's lock screen: a display at once, and the first key ends it with
// status 0, the terminal as before.
TEST(TerminalHost, TheSaverEndsWithStatus0OnTheFirstKey) {
  Tmux t("saver");
  t.start("--colors 256 --saver", 80, 25);
  ASSERT_TRUE(t.waitfor(showspixels)) << t.err();
  EXPECT_FALSE(showsmenu(t.capture()));
  t.keys("q");
  EXPECT_EQ(t.status(), 0) << t.err();
  t.putback("the saver's key");
}

// Without a terminal on standard input or output: one line that says so,
// and status 2; lumivex --terminal the same, with no display to open.
TEST(TerminalHost, NotATerminalIsOneLineAndStatus2) {
  ScratchDir d("notatty");
  std::vector<std::string> progs = {std::string("'") + LUMIVEX_TERM + "'"};
#ifdef LUMIVEX
  progs.push_back(std::string("'") + LUMIVEX + "' --terminal");
#endif
  for (const std::string& prog : progs)
    for (const char* redirect : {"</dev/null", ">'" "out" "'"}) {
      // no display at all: lumivex --terminal needs none
      const std::string cmd = "cd '" + d.path + "' && env -u DISPLAY -u WAYLAND_DISPLAY " + prog + " " + redirect + " 2>err";
      const int raw = std::system(cmd.c_str());
      ASSERT_TRUE(WIFEXITED(raw)) << cmd;
      EXPECT_EQ(WEXITSTATUS(raw), 2) << cmd;
      const std::string e = slurp(d.path + "err");
      EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 1) << e;
      EXPECT_NE(e.find("not a terminal"), std::string::npos) << e;
    }
}

}  // namespace
