// lumivex-replay's recordings end to end: record frame by frame against
// snap, its spellings, its failures, a signal during one; the gallery's
// recordings and a GIF measured by lumivex-flash.
#include <gtest/gtest.h>
#include <sys/stat.h>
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
#include "tests/gifread.h"

namespace fs = std::filesystem;
using namespace replayrun;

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
