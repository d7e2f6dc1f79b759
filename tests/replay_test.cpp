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
#include "tests/replayrun.h"

namespace fs = std::filesystem;
using namespace replayrun;

namespace {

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
