// lumivex-replay end to end: the script contract, exit statuses, snapshots,
// and the current colour carried from display to menu to display.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "tests/pngread.h"

namespace fs = std::filesystem;

namespace {

struct Result {
  int status;
  std::string err;
  fs::path dir;
  Png png(const char* name) const { return readpng((dir / name).string()); }
  bool has(const char* name) const { return fs::exists(dir / name); }
};

Result replay(const std::string& script) {
  static int count = 0;
  const fs::path dir = fs::path(::testing::TempDir()) /
                       ("replay-" + std::to_string(::getpid()) + "-" + std::to_string(count++));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "s.lvx", std::ios::binary) << script;
  const std::string cmd = "cd '" + dir.string() + "' && '" LUMIVEX_REPLAY "' < s.lvx 2> err.txt";
  const int raw = std::system(cmd.c_str());
  std::ifstream in(dir / "err.txt");
  std::stringstream err;
  err << in.rdbuf();
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, err.str(), dir};
}

TEST(Replay, MalformedScriptsAreRefusedBeforeAnythingRuns) {
  struct Case {
    std::string script;
    int line;
  } cases[] = {
      {"idle 5\nsnap a.png\nfrobnicate 3\n", 3},
      {"idle -1\n", 1},
      {"idle 12x\n", 1},
      {"idle\n", 1},
      {"idle 9223372036854775808\n", 1},
      {"time 2147483648\n", 1},
      {"snap a.png\ntime 5\n", 2},           // time not first
      {"time 1\ntime 2\n", 2},
      {"# c\n\nkeys \"a\\q\"\n", 3},         // bad escape
      {"keys \"\\x4\"\n", 1},
      {"keys \"\\x4g\"\n", 1},
      {"keys \"abc\n", 1},                    // unterminated string
      {"keys \"abc\\\"\n", 1},
      {"keys abc\n", 1},
      {"keys \"a\" b\n", 1},                  // text after the string
      {"keys \"\\x00\"\n", 1},                // an extended key needs its scan code
      {"keys \"a\tb\"\n", 1},                 // a raw control character
      {"snap\n", 1},
      {std::string("idle 1\nsnap a.png\nidle 2\0\n", 23), 3},  // a NUL byte
      {"keys \"" + std::string(257, '1') + "\"\n", 1},   // more keys than the keyboard buffer holds
      {"idle 1\n# " + std::string(1u << 20, 'x') + "\n", 2},  // a line longer than 1 MiB
  };
  for (const auto& c : cases) {
    const Result r = replay(c.script + "snap never.png\n");
    EXPECT_EQ(r.status, 2) << c.script;
    EXPECT_NE(r.err.find("line " + std::to_string(c.line) + ":"), std::string::npos) << c.script << r.err;
    EXPECT_FALSE(r.has("a.png")) << c.script;
    EXPECT_FALSE(r.has("never.png")) << c.script;
  }
}

TEST(Replay, AcceptedSpellings) {
  // CRLF line ends, no final newline, comments, blanks, escapes, a huge idle
  // count that is never reached, a long keys string.
  const std::string cases[] = {
      "time 5\r\nidle 3\r\nsnap a.png\r\nkeys \"0\\r\"\r\n",
      "time -5\nidle 3 # drift\n  snap a.png   # trailing\n\n\nkeys \"\\x30\\x0d\"",
      "idle 3\nsnap a.png\nkeys \"\\t\\\\\\\"\\e\\b\\b\\b\\b\\x00\\x48\\r\"\nidle 9223372036854775807\n",
      "idle 3\nsnap a.png\nkeys \"" + std::string(255, '7') + "\\r\"\n",  // the most one directive may press
      "\xEF\xBB\xBFidle 3\nsnap a.png\n",  // a UTF-8 byte-order mark
      "idle 0000000000000000000000003\nsnap a.png\n",  // the value counts, not the digits
  };
  for (const auto& s : cases) {
    const Result r = replay(s);
    EXPECT_EQ(r.status, 0) << s.substr(0, 80) << r.err;
    EXPECT_TRUE(r.has("a.png")) << s.substr(0, 80);
    EXPECT_EQ(r.err, "");
  }
}

TEST(Replay, ScriptsAreReadWithinBounds) {
  struct Case {
    const char* what;
    std::string input;  // a shell redirection of standard input
    std::string said;
  } cases[] = {
      {"a folder", "< .", "cannot read the script: Is a directory"},
      {"an endless device", "< /dev/zero", "script line 1: the script is longer than 64 MiB"},
      {"more than 64 MiB", "< big.lvx", "script line 1048577: the script is longer than 64 MiB"},
  };
  const Result made = replay("");
  {
    std::ofstream big(made.dir / "big.lvx", std::ios::binary);
    const std::string line(63, '#');
    for (int i = 0; i < (65 << 20) / 64; ++i) big << line << '\n';
  }
  for (const auto& c : cases) {
    const std::string cmd = "cd '" + made.dir.string() + "' && '" LUMIVEX_REPLAY "' " + c.input + " 2> err.txt";
    const int raw = std::system(cmd.c_str());
    std::ifstream in(made.dir / "err.txt");
    std::stringstream err;
    err << in.rdbuf();
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 2) << c.what << ": " << raw;
    EXPECT_NE(err.str().find(c.said), std::string::npos) << c.what << ": " << err.str();
  }
}

TEST(Replay, ErrorsQuoteScriptTextEscapedAndShort) {
  const Result r = replay("idle 1\n\x1b[31mred" + std::string(100, 'z') + " 5\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << "a raw escape reached the terminal";
  EXPECT_NE(r.err.find("line 2: unknown directive '\\x1b[31mred"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("...'"), std::string::npos) << r.err;
  EXPECT_LT(r.err.size(), 120u) << r.err;
}

// What a command line of the shell ends with, run in dir.
int shell(const fs::path& dir, const std::string& line) {
  const std::string cmd = "cd '" + dir.string() + "' && bash -c '" + line + "'";
  const int raw = std::system(cmd.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Replay, SnapshotsAreWrittenWholeOrNotAtAll) {
  // A good snapshot, then the same name again under a file size limit too
  // small for it (as a full disk would stop it): the old file stays whole,
  // no partial file is left, and the system's reason is given.
  // The same holds for a scaled snapshot.
  const Result r = replay("time 5\nidle 3\nsnap a.png\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string before = slurp(r.dir / "a.png");
  for (const char* again : {"snap a.png", "snap \"a.png\" 1280x960"}) {
    std::ofstream(r.dir / "t.lvx") << "time 5\nidle 3\nkeys \"3\\r\"\nidle 3000\n" << again << "\n";
    EXPECT_EQ(shell(r.dir, "ulimit -f 2; exec \"" LUMIVEX_REPLAY "\" < t.lvx 2> err2.txt"), 2) << again;
    EXPECT_NE(slurp(r.dir / "err2.txt").find("File too large"), std::string::npos) << slurp(r.dir / "err2.txt");
    EXPECT_EQ(slurp(r.dir / "a.png"), before) << again;
    for (auto& e : fs::directory_iterator(r.dir))
      EXPECT_EQ(e.path().filename().string().rfind(".lumivex-", 0), std::string::npos) << e.path();
  }
}

TEST(Replay, ASnapOntoALinkReplacesTheLinkNotItsTarget) {
  const Result made = replay("");
  std::ofstream(made.dir / "target.txt") << "keep me";
  fs::create_symlink("target.txt", made.dir / "a.png");
  std::ofstream(made.dir / "s.lvx") << "idle 3\nsnap a.png\n";
  EXPECT_EQ(shell(made.dir, "exec \"" LUMIVEX_REPLAY "\" < s.lvx"), 0);
  EXPECT_EQ(slurp(made.dir / "target.txt"), "keep me");
  EXPECT_FALSE(fs::is_symlink(made.dir / "a.png"));
  EXPECT_TRUE(readpng((made.dir / "a.png").string()).ok);
}

TEST(Replay, AClosedStandardErrorDoesNotEndTheRun) {
  // The error comes after a few seconds of Scribble, when the reader of
  // standard error has long gone: the run still ends with its own status.
  const Result made = replay("");
  std::ofstream(made.dir / "s.lvx") << "idle 3\nkeys \"4\\r\"\nidle 3000000\nsnap no/such/dir/a.png\n";
  EXPECT_EQ(shell(made.dir, "\"" LUMIVEX_REPLAY "\" < s.lvx 2>&1 >/dev/null | true; exit ${PIPESTATUS[0]}"), 2);
}

TEST(Replay, ExitStatuses) {
  EXPECT_EQ(replay("idle 3\nkeys \"0\\r\"\nsnap never.png\n").status, 0);  // ends by itself
  EXPECT_EQ(replay("idle 3\nkeys \"5\\r\"\nidle 100\n").status, 0);        // the script runs out
  EXPECT_EQ(replay("").status, 0);
  EXPECT_EQ(replay("idle 3\nkeys \"5\\r\"\nidle 100\nkeys \"\\x03\"\n").status, 130);
  const Result bad = replay("idle 3\nsnap no/such/dir/a.png\n");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("line 2"), std::string::npos);
  EXPECT_NE(bad.err.find("no/such/dir/a.png"), std::string::npos);
}

TEST(Replay, SnapshotsAreIndexedPngsOfTheMode) {
  const Result r = replay("time 99\nidle 3\nsnap m.png\nkeys \"1\\r\"\nidle 10\nsnap d.png\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const Png m = r.png("m.png"), d = r.png("d.png");
  ASSERT_TRUE(m.ok);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(m.type, PNG_COLOR_TYPE_PALETTE);
  EXPECT_EQ(m.depth, 8);
  EXPECT_EQ(m.interlace, PNG_INTERLACE_NONE);
  EXPECT_EQ(m.w, 640u);
  EXPECT_EQ(m.h, 200u);
  EXPECT_EQ(m.plte.size(), 16u);
  EXPECT_EQ(d.w, 320u);
  EXPECT_EQ(d.h, 200u);
  EXPECT_EQ(d.plte.size(), 256u);
  EXPECT_EQ(m.plte[7].red, 255);  // text white, 63 shown as 255
  EXPECT_EQ(m.plte[7].blue, 255);
  EXPECT_EQ(m.plte[1].blue, 170);  // the default blue, 42 shown as 170
  for (const Png* p : {&m, &d})
    for (const auto& e : p->plte)
      for (int v : {e.red, e.green, e.blue}) ASSERT_EQ(v, ((v >> 2) << 2) | (v >> 6));
  // after exactly ten passes of Shades: columns and rows 0 to 9, index n in pass n
  for (unsigned x = 0; x < 10; ++x) EXPECT_EQ(d.at(x, 150), x + 1);
  for (unsigned y = 0; y < 10; ++y) EXPECT_EQ(d.at(200, y), y + 1);
  EXPECT_EQ(d.at(10, 150), 0u);
  EXPECT_EQ(d.at(200, 10), 0u);
  EXPECT_EQ(m.at(0, 0), 0u);
}

// The files a run left beside its script and its error output.
std::set<std::string> written(const fs::path& dir) {
  std::set<std::string> out;
  for (auto& e : fs::directory_iterator(dir))
    if (e.path().filename() != "s.lvx" && e.path().filename() != "err.txt") out.insert(e.path().filename().string());
  return out;
}

// A malformed second line: status 2, its line and what was wrong, and no file written.
void refused(const std::string& line, const std::string& said) {
  const Result r = replay("idle 3\n" + line + "\nsnap never.png\n");
  EXPECT_EQ(r.status, 2) << line;
  EXPECT_EQ(r.err.rfind("lumivex-replay: script line 2: ", 0), 0u) << line << "\n" << r.err;
  EXPECT_NE(r.err.find(said), std::string::npos) << line << "\n" << r.err;
  EXPECT_EQ(written(r.dir), std::set<std::string>{}) << line;
}

TEST(Replay, TheSpellingsOfSnap) {
  // At the menu after three passes, a 640 x 200 screen.
  struct Good {
    std::string line;
    std::string file;
    unsigned w, h;
  } good[] = {
      {"snap \"my picture.png\"", "my picture.png", 640, 200},
      {"snap \"a#b.png\"  # a comment", "a#b.png", 640, 200},
      {"snap \"q\\\"uote\\\\.png\"", "q\"uote\\.png", 640, 200},
      {"snap \"\\x41\\t\\e.png\"", "A\t\x1b.png", 640, 200},
      {"snap \"  blanks kept  \"", "  blanks kept  ", 640, 200},
      {"snap \"caf\xc3\xa9.png\"", "caf\xc3\xa9.png", 640, 200},  // UTF-8 as it is
      {"snap \"caf\\xc3\\xa9 2.png\"", "caf\xc3\xa9 2.png", 640, 200},
      {"snap \"s.png\" 1280x960", "s.png", 1280, 960},
      {"snap \"s.png\"\t64x40# c", "s.png", 64, 40},
      {"snap \"s.png\"256x256", "s.png", 256, 256},
      {"snap \"s.png\" 0001x8192  ", "s.png", 1, 8192},  // the value counts, not the digits
      {"snap \"s.png\" 8192x1", "s.png", 8192, 1},
      // unquoted, a name is the rest of the line before a comment, less a
      // size at its end after a blank
      {"snap a.png 640x400", "a.png", 640, 400},
      {"snap a.png\t1280x960  # 4:3", "a.png", 1280, 960},
      {"snap my picture.png 64x40", "my picture.png", 64, 40},
      {"snap a.png 640x400x2", "a.png 640x400x2", 640, 200},  // no size: part of the name
      {"snap a.png 640X400", "a.png 640X400", 640, 200},
      {"snap a.png x400", "a.png x400", 640, 200},
      {"snap 640x400", "640x400", 640, 200},  // a name alone is a name
      {"snap \"a.png 640x400\"", "a.png 640x400", 640, 200},  // quoted, as it says
      {"snap a\"b.png", "a\"b.png", 640, 200},
      {"snap   x.png   # c", "x.png", 640, 200},
      {"snap x\\t.png", "x\\t.png", 640, 200},
  };
  for (const auto& c : good) {
    const Result r = replay("idle 3\n" + c.line + "\n");
    EXPECT_EQ(r.status, 0) << c.line << r.err;
    EXPECT_EQ(r.err, "") << c.line;
    EXPECT_EQ(written(r.dir), std::set<std::string>{c.file}) << c.line;
    const Png p = r.png(c.file.c_str());
    ASSERT_TRUE(p.ok) << c.line;
    EXPECT_EQ(p.w, c.w) << c.line;
    EXPECT_EQ(p.h, c.h) << c.line;
  }
  struct Bad {
    std::string line;
    std::string said;
  } bad[] = {
      {"snap \"\"", "an empty file name"},
      {"snap \"\" 64x40", "an empty file name"},
      {"snap \"a.png", "unterminated string"},
      {"snap \"a.png\\\"", "unterminated string"},
      {"snap \"a\\qb.png\"", "bad escape: \\q"},
      {"snap \"a\\x4.png\"", "bad escape: \\x needs two hex digits"},
      {"snap \"a\\x00b.png\"", "a file name cannot hold \\x00"},
      {"snap \"a\tb.png\"", "a control character; write it as \\xHH"},
      {"snap \"a.png\" 0x200", "size 0x200: width and height must each be from 1 to 8192"},
      {"snap \"a.png\" 320x0", "from 1 to 8192"},
      {"snap \"a.png\" 8193x1", "from 1 to 8192"},
      {"snap \"a.png\" 1x8193", "from 1 to 8192"},
      {"snap \"a.png\" 99999999999999999999x1", "from 1 to 8192"},
      {"snap \"a.png\" -1x5", "'-1x5' after the file name; only a size such as 1280x960 may follow it"},
      {"snap \"a.png\" 640x", "only a size"},
      {"snap \"a.png\" x400", "only a size"},
      {"snap \"a.png\" 640 x 400", "only a size"},
      {"snap \"a.png\" 640X400", "only a size"},
      {"snap \"a.png\" 640x400x2", "only a size"},
      {"snap \"a.png\" 640x400 1", "only a size"},
      {"snap \"a.png\" b.png", "only a size"},
      {"snap \"a.png\" \"b.png\"", "only a size"},
      {"snap a.png 0x200", "size 0x200: width and height must each be from 1 to 8192"},
      {"snap a.png 8193x1", "from 1 to 8192"},
      {"snap a.png 99999999999999999999x1", "from 1 to 8192"},
  };
  for (const auto& c : bad) refused(c.line, c.said);
}

TEST(Replay, QuotedAndScaledSnapshotsAreTheScreenAsItIs) {
  // Shades after ten passes, four ways at the same moment.
  const Result r = replay("time 99\nidle 3\nkeys \"1\\r\"\nidle 10\nsnap d.png\nsnap \"shades #1 now.png\"\n"
                          "snap \"big.png\" 1280x960\nsnap \"small.png\" 100x70 # and smaller\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const Png d = r.png("d.png"), q = r.png("shades #1 now.png"), big = r.png("big.png"), small = r.png("small.png");
  ASSERT_TRUE(d.ok && q.ok && big.ok && small.ok);
  ASSERT_EQ(d.w, 320u);
  EXPECT_EQ(q.px, d.px);
  for (const Png* p : {&q, &big, &small}) {
    ASSERT_EQ(p->plte.size(), d.plte.size());
    for (std::size_t i = 0; i < d.plte.size(); ++i) {
      EXPECT_EQ(p->plte[i].red, d.plte[i].red) << i;
      EXPECT_EQ(p->plte[i].green, d.plte[i].green) << i;
      EXPECT_EQ(p->plte[i].blue, d.plte[i].blue) << i;
    }
  }
  ASSERT_EQ(big.w, 1280u);
  ASSERT_EQ(big.h, 960u);
  ASSERT_EQ(small.w, 100u);
  ASSERT_EQ(small.h, 70u);
  for (const Png* p : {&big, &small}) {
    int wrong = 0;
    for (unsigned y = 0; y < p->h; ++y)
      for (unsigned x = 0; x < p->w; ++x) wrong += p->at(x, y) != d.at(x * 320 / p->w, y * 200 / p->h);
    EXPECT_EQ(wrong, 0) << p->w;
  }
  // The first pass's pixel, 4 wide and 4.8 high at 1280 x 960
  EXPECT_EQ(big.at(0, 720), 1u);
  EXPECT_EQ(big.at(3, 724), 1u);
  EXPECT_EQ(big.at(4, 724), 2u);
  // A name in a message is spelt as the script would spell it.
  const Result bad = replay("idle 3\nsnap \"no such/a b.png\" 64x40\n");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("script line 2: cannot write \"no such/a b.png\": No such file or directory"),
            std::string::npos)
      << bad.err;
}

TEST(Replay, TheMenuAndTheEchoOfTheLine) {
  // The snap runs while the line read waits for more keys: the typed "4" is
  // echoed after the prompt on the twelfth text row.
  const Result r = replay("time 7\nidle 3\nkeys \"4\"\nsnap echo.png\nkeys \"\\b\"\nsnap back.png\nkeys \"\\r\"\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const Png e = r.png("echo.png"), b = r.png("back.png");
  ASSERT_TRUE(e.ok && b.ok);
  auto ink = [](const Png& p, int row, int col) {
    int n = 0;
    for (int y = row * 8; y < row * 8 + 8; ++y)
      for (int x = col * 8; x < col * 8 + 8; ++x) {
        EXPECT_TRUE(p.at(x, y) == 0 || p.at(x, y) == 7);
        n += p.at(x, y) == 7;
      }
    return n;
  };
  for (int row = 0; row < 12; ++row) EXPECT_GT(ink(e, row, 0), 0) << "row " << row;  // eleven texts and "="
  EXPECT_EQ(ink(e, 12, 0), 0);
  EXPECT_GT(ink(e, 11, 1), 0);  // the echo
  EXPECT_EQ(ink(e, 11, 2), 0);
  EXPECT_EQ(ink(b, 11, 1), 0);  // taken back by Backspace
  EXPECT_GT(ink(b, 11, 0), 0);
}

TEST(Replay, TheSameScriptDrawsTheSamePixels) {
  const std::string s = "time 31337\nidle 50\nkeys \"4\\r\"\nidle 5000\nsnap a.png\n";
  const Result a = replay(s), b = replay(s);
  std::ifstream fa(a.dir / "a.png", std::ios::binary), fb(b.dir / "a.png", std::ios::binary);
  const std::string ba{std::istreambuf_iterator<char>(fa), {}}, bb{std::istreambuf_iterator<char>(fb), {}};
  EXPECT_FALSE(ba.empty());
  EXPECT_EQ(ba, bb);
}

bool same(const png_color& a, const png_color& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

TEST(Replay, TheCurrentColourGoesFromDisplayToMenuToDisplay) {
  const Result r = replay(
      "time 777\n"
      "idle 11\n"                 // the discard loop's last test and 10 drift steps
      "keys \"1\\r\"\n"
      "idle 300\nsnap shades.png\n"  // before pass 301: entry 46 holds Shades' last colour
      "keys \"x\"\nidle 1\nsnap menu1.png\n"  // the next menu, before any drift
      "keys \"8\\r\"\n"
      "idle 500\nsnap twinkle.png\n"  // entry 246 holds Twinkle's last random colour
      "keys \"x\"\nidle 1\nsnap menu2.png\n"
      "keys \"2\\r\"\n"
      "idle 0\nsnap windows.png\n"  // Windows' set-up has given entry 1 the colour
      "keys \"x\"\nidle 1\nkeys \"0\\r\"\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const Png sh = r.png("shades.png"), m1 = r.png("menu1.png"), tw = r.png("twinkle.png"),
            m2 = r.png("menu2.png"), wi = r.png("windows.png");
  ASSERT_TRUE(sh.ok && m1.ok && tw.ok && m2.ok && wi.ok);
  EXPECT_TRUE(same(m1.plte[0], sh.plte[46]));
  EXPECT_TRUE(same(m2.plte[0], tw.plte[246]));
  EXPECT_TRUE(same(wi.plte[1], m2.plte[0]));
  EXPECT_FALSE(same(m1.plte[0], m2.plte[0]));
  for (auto v : wi.px) ASSERT_EQ(v, 0);  // nothing drawn before the first pass
}

}  // namespace

namespace {

struct Ran {
  int status;
  std::string out;
};

Ran flashtool(const std::string& args, const fs::path& dir) {
  const std::string cmd = "cd '" + dir.string() + "' && '" LUMIVEX_FLASH "' " + args + " > out.txt 2>&1";
  const int raw = std::system(cmd.c_str());
  std::ifstream in(dir / "out.txt");
  std::stringstream s;
  s << in.rdbuf();
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, s.str()};
}

// A PNG's width, height and colour type, from its header.
struct Head {
  unsigned w = 0, h = 0;
  int type = -1;
};
Head pnghead(const fs::path& path) {
  Head h;
  std::FILE* f = std::fopen(path.string().c_str(), "rb");
  if (!f) return h;
  unsigned char b[26];
  if (std::fread(b, 1, 26, f) == 26) {
    h.w = unsigned{b[16]} << 24 | unsigned{b[17]} << 16 | unsigned{b[18]} << 8 | b[19];
    h.h = unsigned{b[20]} << 24 | unsigned{b[21]} << 16 | unsigned{b[22]} << 8 | b[23];
    h.type = b[25];
  }
  std::fclose(f);
  return h;
}

fs::path flashdir(const char* name) {
  const fs::path dir = fs::path(::testing::TempDir()) / (std::string(name) + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(FlashTool, JudgesTheGuardedOrTheModelsFramesAndWritesThem) {
  const fs::path dir = flashdir("flash");
  fs::create_directories(dir / "shown");
  fs::create_directories(dir / "model");
  // Shades at the default speed passes every reading, guarded or not; the
  // menu's own frames flash red above the limit within ten seconds.
  const Ran guarded = flashtool("shades", dir);
  EXPECT_EQ(guarded.status, 0) << guarded.out;
  for (const char* line : {"model    per pixel: general", "guarded  per pixel: general", "region means, IRIS's rule: general",
                           "region means, peak and valley: general"})
    EXPECT_NE(guarded.out.find(line), std::string::npos) << line << "\n" << guarded.out;
  const Ran model = flashtool("0 --guard off", dir);
  EXPECT_EQ(model.status, 1) << model.out;
  EXPECT_NE(model.out.find("FAILS"), std::string::npos) << model.out;
  // 120 frames each, RGB on the screen's grid, the display's pixels two wide
  ASSERT_EQ(flashtool("shades --seconds 2 --frames shown", dir).status, 0);
  flashtool("menu --seconds 2 --guard off --frames model", dir);
  EXPECT_FALSE(fs::exists(dir / "shown" / "frame-00120.png"));
  for (const char* which : {"shown", "model"}) {
    const Head h = pnghead(dir / which / "frame-00119.png");
    EXPECT_EQ(h.w, 640u) << which;
    EXPECT_EQ(h.h, 200u) << which;
    EXPECT_EQ(h.type, 2) << which;  // PNG colour type 2, RGB
  }
  for (const char* bad : {"", "menu --speed 0", "nine", "menu --hz", "menu --guard maybe", "--session", "--switches",
                          "--switches -1", "--session a --switches 1", "--session no-such-file"})
    EXPECT_EQ(flashtool(bad, dir).status, 2) << bad;
  EXPECT_EQ(flashtool("--help", dir).status, 0);
}

// A session presses keys along the way: a script's keys and idle lines
// (idle in passes), or a person switching at random every 0.5 to 2 s; the
// frames follow every switch of size between the menu and a display.
TEST(FlashTool, MeasuresSessionsThatSwitchBetweenTheMenuAndDisplays) {
  const fs::path dir = flashdir("flash-session");
  {
    std::ofstream s(dir / "s.lvx");
    s << "idle 1500\nkeys \"3\\r\"\nidle 2000\nkeys \" \"\nidle 1000\nkeys \"7\\r\"\nidle 1500\n";
    std::ofstream bad(dir / "bad.lvx");
    bad << "idle 100\nsnap x.png\n";
  }
  struct Case {
    std::string args;
    int status;
    const char* says;
  } cases[] = {
      // 6000 passes at 1000 a second: 360 frames; the menu, Weave, the menu, Texture
      {"--session s.lvx", 0, ", 360 frames, time 1766361600, a session of 3 key presses, 3 switches of size"},
      {"--session s.lvx --seconds 3", 0, ", 180 frames, time 1766361600, a session of 3 key presses, 1 switch of size"},
      {"--session bad.lvx", 2, "bad.lvx line 2: a session holds only time, idle and keys lines"},
  };
  for (const auto& c : cases) {
    const Ran r = flashtool(c.args, dir);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
  }
  // the random session switches every 0.5 to 2 s: 4 to 16 times in 8 s
  const Ran r = flashtool("--switches 5 --seconds 8", dir);
  const std::size_t at = r.out.find(" switches of size");  // at least 4: plural
  ASSERT_NE(at, std::string::npos) << r.out;
  const int n = std::atoi(r.out.c_str() + r.out.rfind(' ', at - 1) + 1);
  EXPECT_GE(n, 4) << r.out;
  EXPECT_LE(n, 16) << r.out;
}

// Guarded, the menu at the default speed passes every reading.
TEST(FlashTool, TheGuardedMenuPassesEveryReading) {
  const Ran r = flashtool("menu", flashdir("flash-menu"));
  EXPECT_EQ(r.status, 0) << r.out;
}

}  // namespace

#include "tests/gifread.h"

namespace {

// A picture through its PNG palette, pixel by pixel, as 0xRRGGBB.
std::vector<std::uint32_t> colours(const Png& p) {
  std::vector<std::uint32_t> out(p.px.size());
  for (std::size_t i = 0; i < p.px.size(); ++i) {
    const png_color& c = p.plte[p.px[i]];
    out[i] = std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue;
  }
  return out;
}

// A record directive gives frame by frame what as many times idle PASSES and
// snap would: the GIF decoded back against the PNG snapshots, in the mode's
// own size and scaled, sparse and whole-screen changes, no change at all,
// the menu's 16 colours, and a line being read (a blocking read drops the
// idle tests, as it does those of idle).
TEST(Record, IsIdleAndSnapFrameByFrame) {
  struct Case {
    const char* what;
    std::string before;  // from the menu's first key test
    int frames;
    std::int64_t passes;
    int w, h;            // 0 x 0: the mode's own size
    int sw, sh;          // the size of the screen in the first frame
    int delay;
  } cases[] = {
      {"Shades, the screen recoloured every frame", "keys \"1\\r\"\nidle 300\n", 40, 20, 0, 0, 320, 200, 2},
      {"Random Walk 1, a few pixels a frame", "keys \"5\\r\"\n", 40, 7, 0, 0, 320, 200, 2},
      {"Weave at 4:3", "keys \"3\\r\"\nidle 500\n", 25, 20, 640, 480, 320, 200, 5},
      {"Twinkle, no passes between frames", "keys \"8\\r\"\nidle 50\n", 5, 0, 0, 0, 320, 200, 2},
      {"the menu's drift", "idle 20\n", 30, 10, 0, 0, 640, 200, 2},
      {"the menu's line entry, a blocking read", "idle 20\nkeys \"4\"\n", 5, 10, 0, 0, 640, 200, 2},
      {"Texture at 4:3 from its first pass", "idle 5\nkeys \"7\\r\"\n", 30, 300, 640, 480, 320, 200, 2},
  };
  for (const auto& c : cases) {
    std::string size, opts = std::to_string(c.passes);
    if (c.w) size = " " + std::to_string(c.w) + "x" + std::to_string(c.h), opts += size;
    if (c.delay != 2) opts += " " + std::to_string(c.delay) + "cs";
    const std::string head = "time 1766361600\nidle 1\n" + c.before;
    const Result r = replay(head + "record \"r.gif\" " + std::to_string(c.frames) + " " + opts + "\n");
    ASSERT_EQ(r.status, 0) << c.what << r.err;
    std::string snaps = head;
    for (int k = 1; k <= c.frames; ++k)
      snaps += "idle " + std::to_string(c.passes) + "\nsnap \"f" + std::to_string(k) + ".png\"" + size + "\n";
    const Result s = replay(snaps);
    ASSERT_EQ(s.status, 0) << c.what << s.err;
    const Gif g = readgif((r.dir / "r.gif").string());
    ASSERT_TRUE(g.ok) << c.what;
    const int w = c.w ? c.w : c.sw, h = c.w ? c.h : c.sh;
    EXPECT_EQ(g.w, w) << c.what;
    EXPECT_EQ(g.h, h) << c.what;
    // (byte + 15) / 64 is a pixel's width over its height, 4h : 3w
    EXPECT_NEAR((g.aspect + 15) / 64.0, 4.0 * h / (3.0 * w), 1 / 128.0) << c.what;
    EXPECT_TRUE(g.loops) << c.what;
    ASSERT_EQ(g.frames.size(), static_cast<std::size_t>(c.frames)) << c.what;
    for (int k = 1; k <= c.frames; ++k) {
      const Png p = s.png(("f" + std::to_string(k) + ".png").c_str());
      ASSERT_TRUE(p.ok) << c.what << " " << k;
      ASSERT_EQ(p.w * p.h, static_cast<unsigned>(w * h)) << c.what;
      const GifFrame& f = g.frames[static_cast<std::size_t>(k - 1)];
      EXPECT_EQ(f.delay, c.delay) << c.what << " " << k;
      EXPECT_EQ(f.disposal, 1) << c.what;  // each frame stays under the next
      const auto want = colours(p);
      int wrong = 0;
      for (std::size_t i = 0; i < want.size(); ++i) wrong += f.rgb[i] != want[i];
      ASSERT_EQ(wrong, 0) << c.what << ": frame " << k;
    }
  }
}

// Only what changed is written: a frame of a few new pixels is a small
// rectangle with the rest transparent, a frame whose palette step recolours
// everything is the whole screen.
TEST(Record, WritesTheRectangleThatChanged) {
  const Result walk = replay("time 5\nidle 1\nkeys \"5\\r\"\nidle 1\nrecord w.gif 10 3\n");
  const Result shades = replay("time 5\nidle 1\nkeys \"1\\r\"\nidle 400\nrecord s.gif 10\n");
  ASSERT_EQ(walk.status, 0) << walk.err;
  ASSERT_EQ(shades.status, 0) << shades.err;
  const Gif w = readgif((walk.dir / "w.gif").string()), s = readgif((shades.dir / "s.gif").string());
  ASSERT_TRUE(w.ok && s.ok);
  ASSERT_EQ(w.frames.size(), 10u);
  EXPECT_EQ(w.frames[0].w * w.frames[0].h, 320 * 200);  // the first frame is whole
  for (std::size_t k = 1; k < w.frames.size(); ++k) {
    EXPECT_LE(w.frames[k].w, 7) << k;  // three steps of one pixel and the pixels recoloured
    EXPECT_LE(w.frames[k].h, 7) << k;
  }
  for (std::size_t k = 1; k < s.frames.size(); ++k) EXPECT_GT(s.frames[k].w * s.frames[k].h, 320 * 150) << k;
}

std::set<std::string> left(const fs::path& dir) {
  std::set<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

TEST(Record, TheSpellingsOfRecord) {
  struct Good {
    std::string line;
    std::string file;
    int frames, w, h, delay;
  } good[] = {
      {"record a.gif 3", "a.gif", 3, 640, 200, 2},
      {"record a.gif 3 # three", "a.gif", 3, 640, 200, 2},
      {"record \"my film #1.gif\" 2 5", "my film #1.gif", 2, 640, 200, 2},
      {"record \"q\\\"\\x41.gif\" 2", "q\"A.gif", 2, 640, 200, 2},
      {"record a.gif 2 4cs", "a.gif", 2, 640, 200, 4},
      {"record a.gif 2 64x48 0", "a.gif", 2, 64, 48, 2},
      {"record a.gif 2 7 320x240 10cs", "a.gif", 2, 320, 240, 10},
      {"record a.gif 2 10cs 320x240 7", "a.gif", 2, 320, 240, 10},
      {"record\ta.gif\t1\t65535cs", "a.gif", 1, 640, 200, 65535},
      {"record \"s.gif\"2", "s.gif", 2, 640, 200, 2},
  };
  for (const auto& c : good) {
    const Result r = replay("idle 3\n" + c.line + "\n");
    EXPECT_EQ(r.status, 0) << c.line << r.err;
    EXPECT_EQ(r.err, "") << c.line;
    EXPECT_EQ(written(r.dir), std::set<std::string>{c.file}) << c.line;
    const Gif g = readgif((r.dir / c.file).string());
    ASSERT_TRUE(g.ok) << c.line;
    EXPECT_EQ(g.w, c.w) << c.line;
    EXPECT_EQ(g.h, c.h) << c.line;
    ASSERT_EQ(g.frames.size(), static_cast<std::size_t>(c.frames)) << c.line;
    EXPECT_EQ(g.frames[0].delay, c.delay) << c.line;
  }
  struct Bad {
    std::string line;
    std::string said;
  } bad[] = {
      {"record", "record needs a file name and a number of frames"},
      {"record a.gif", "record needs a number of frames after the file name"},
      {"record a.gif # 3", "record needs a number of frames"},
      {"record \"\" 3", "an empty file name"},
      {"record \"a.gif 3", "unterminated string"},
      {"record \"a\\x00.gif\" 3", "a file name cannot hold \\x00"},
      {"record a.gif 0", "bad number of frames '0'"},
      {"record a.gif -1", "bad number of frames"},
      {"record a.gif 2147483648", "bad number of frames"},
      {"record a.gif x", "bad number of frames 'x'"},
      {"record a.gif 3 1cs", "delay 1cs: from 2cs to 65535cs"},
      {"record a.gif 3 65536cs", "from 2cs to 65535cs"},
      {"record a.gif 3 cs", "'cs' after the frames"},
      {"record a.gif 3 0x200", "size 0x200: width and height must each be from 1 to 8192"},
      {"record a.gif 3 640x", "'640x' after the frames"},
      {"record a.gif 3 1 2", "'2' after the frames; only the passes a frame, a size such as 640x480 and a delay"},
      {"record a.gif 3 2cs 4cs", "'4cs' after the frames"},
      {"record a.gif 3 64x48 64x48", "'64x48' after the frames"},
      {"record a.gif 3 9223372036854775808", "bad number of passes"},
      {"record a.gif 3 fast", "'fast' after the frames"},
  };
  for (const auto& c : bad) refused(c.line, c.said);
}

// A recording that cannot be written ends the run with its line and the
// system's reason, and leaves nothing of itself: an old file of that name
// stays as it was, and no new file is left beside it.
TEST(Record, FailuresLeaveNothingBehind) {
  const Result made = replay("time 5\nidle 3\nrecord a.gif 2\n");
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string before = slurp(made.dir / "a.gif");
  ASSERT_FALSE(before.empty());
  struct Case {
    const char* what;
    std::string shell;   // the command line, with the script in t.lvx
    std::string script;
    std::string said;
  } cases[] = {
      {"a file size limit mid-recording", "ulimit -f 8; exec \"" LUMIVEX_REPLAY "\" < t.lvx 2> e.txt",
       "time 5\nidle 3\nkeys \"1\\r\"\nidle 300\nrecord a.gif 200 640x480\n", "line 5: cannot write a.gif: File too large"},
      {"no such folder", "exec \"" LUMIVEX_REPLAY "\" < t.lvx 2> e.txt", "idle 3\nrecord no/such/a.gif 2\n",
       "line 2: cannot write no/such/a.gif: No such file or directory"},
  };
  for (const auto& c : cases) {
    std::ofstream(made.dir / "t.lvx") << c.script;
    EXPECT_EQ(shell(made.dir, c.shell), 2) << c.what;
    EXPECT_NE(slurp(made.dir / "e.txt").find(c.said), std::string::npos) << c.what << ": " << slurp(made.dir / "e.txt");
    EXPECT_EQ(slurp(made.dir / "a.gif"), before) << c.what;
    EXPECT_EQ(left(made.dir), (std::set<std::string>{"a.gif", "s.lvx", "err.txt", "t.lvx", "e.txt"})) << c.what;
  }
}

// snap and record at a name that is a device, a FIFO or a socket: refused
// with the line and what is there, and it stays as it was (a device node
// only where the test may make one).
TEST(Record, NeitherSnapNorRecordReplacesADeviceOrAFifo) {
  const Result made = replay("");
  struct Case {
    const char* make;  // a shell line making x
    const char* directive;
    const char* said;
  } cases[] = {
      {"mknod x c 1 3", "snap x", "line 2: cannot write x: a device is there: not replaced"},
      {"mknod x c 1 3", "record x 3", "line 2: cannot write x: a device is there: not replaced"},
      {"mkfifo x", "snap \"x\" 640x480", "line 2: cannot write x: a FIFO is there: not replaced"},
      {"mkfifo x", "record x 3 2", "line 2: cannot write x: a FIFO is there: not replaced"},
  };
  for (const auto& c : cases) {
    fs::remove(made.dir / "x");
    if (shell(made.dir, std::string(c.make) + " 2>/dev/null") != 0) {
      std::printf("(%s: not allowed here, not tried)\n", c.make);
      continue;
    }
    const auto type = fs::symlink_status(made.dir / "x").type();
    std::ofstream(made.dir / "t.lvx") << "idle 3\n" << c.directive << "\n";
    EXPECT_EQ(shell(made.dir, "exec \"" LUMIVEX_REPLAY "\" < t.lvx 2> e.txt"), 2) << c.directive;
    EXPECT_NE(slurp(made.dir / "e.txt").find(c.said), std::string::npos) << c.directive << ": " << slurp(made.dir / "e.txt");
    EXPECT_EQ(fs::symlink_status(made.dir / "x").type(), type) << c.directive;
    EXPECT_EQ(left(made.dir), (std::set<std::string>{"s.lvx", "err.txt", "t.lvx", "e.txt", "x"})) << c.directive;
  }
  fs::remove(made.dir / "x");
}

// Ended by any signal that ends a run by default, while it writes a
// recording or a snapshot, the run takes the unfinished file with it: no
// hidden new file is left, and what it had finished is whole.
TEST(Record, ASignalTakesTheUnfinishedFileWithIt) {
  const Result made = replay("");
  std::string snaps = "idle 3\nkeys \"1\\r\"\nidle 300\n";
  for (int i = 0; i < 300; ++i) snaps += "snap \"s" + std::to_string(i) + ".png\" 8192x8192\n";
  std::ofstream(made.dir / "snap.lvx") << snaps;
  std::ofstream(made.dir / "record.lvx") << "idle 3\nkeys \"1\\r\"\nrecord a.gif 100000000 640x480\n";
  const std::pair<const char*, int> signals[] = {{"HUP", 129},  {"INT", 130},  {"QUIT", 131}, {"TERM", 143},
                                                 {"USR1", 138}, {"USR2", 140}, {"ALRM", 142}};
  for (const char* what : {"record", "snap"}) {
    for (auto [sig, status] : signals) {
      // started in the background, killed once its new file is there;
      // with job control, so that the job's SIGINT is not ignored, and no
      // core file for SIGQUIT
      const std::string line = "ulimit -c 0; set -m; \"" LUMIVEX_REPLAY "\" < " + std::string(what) +
                               ".lvx & p=$!; for i in $(seq 400); do ls -A | grep -q \"^\\.lumivex-\" && break; "
                               "sleep 0.02; done; kill -" + std::string(sig) + " $p; wait $p";
      EXPECT_EQ(shell(made.dir, line), status) << what << " " << sig;
      for (const auto& name : left(made.dir)) {
        EXPECT_NE(name.rfind(".lumivex-", 0), 0u) << what << " " << sig;
        if (name.size() > 4 && name.substr(name.size() - 4) == ".png") {
          EXPECT_TRUE(readpng((made.dir / name).string()).ok) << what << " " << sig << " " << name;
          fs::remove(made.dir / name);
        }
      }
      EXPECT_EQ(left(made.dir), (std::set<std::string>{"s.lvx", "err.txt", "snap.lvx", "record.lvx"})) << what << " " << sig;
    }
  }
}

}  // namespace

namespace {

// The gallery's recordings are shown to many people: each passes the flash
// meter as it plays, and stays a size a page can load.
TEST(Gallery, EveryRecordingPassesTheFlashMeterAsItPlays) {
  const fs::path dir = fs::path(LUMIVEX_SOURCE) / "docs" / "gallery";
  int n = 0;
  for (auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() != ".gif") continue;
    ++n;
    const Ran r = flashtool("--gif '" + e.path().string() + "'", fs::path(::testing::TempDir()));
    EXPECT_EQ(r.status, 0) << e.path() << "\n" << r.out;
    EXPECT_NE(r.out.find("passes"), std::string::npos) << r.out;
    EXPECT_LE(fs::file_size(e.path()), 2u << 20) << e.path();
    const Gif g = readgif(e.path().string());
    ASSERT_TRUE(g.ok) << e.path();
    EXPECT_EQ(g.w * 3, g.h * 4) << e.path();
    EXPECT_GE(g.frames.size(), 100u) << e.path();
  }
  EXPECT_EQ(n, 9) << "the menu and the eight displays";
}

// The meter judges a GIF by its frames at their delays: the same frames
// flash above the limit at 2 centiseconds each and not at 50.
TEST(FlashTool, MeasuresAGifAtItsDelays) {
  for (auto [delay, status] : {std::pair{"2cs", 1}, std::pair{"50cs", 0}}) {
    // Twinkle at 20000 passes a frame: its colours change everywhere each frame
    const Result r = replay("time 5\nidle 1\nkeys \"8\\r\"\nrecord f.gif 40 20000 " + std::string(delay) + "\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const Ran m = flashtool("--gif f.gif", r.dir);
    EXPECT_EQ(m.status, status) << delay << "\n" << m.out;
  }
  const Result none = replay("");
  EXPECT_EQ(flashtool("--gif no-such.gif", none.dir).status, 2);
}

}  // namespace
