// Console and run-time services: the generator, atoi, key tests, getch and
// the line entry behind fgets.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "machine/gfx.h"
#include "machine/host.h"
#include "machine/rt.h"
#include "tests/support.h"

namespace {

TEST(Rand, SeededWithOne) {
  rt::srand(1);
  EXPECT_EQ(rt::rand(), 41);
  EXPECT_EQ(rt::rand(), 18467);
  EXPECT_EQ(rt::rand(), 6334);
}

TEST(Rand, FiguresFromSeveralSeeds) {
  // Worked out by hand from the rule, outside the product.
  struct Case {
    std::uint16_t seed;
    int want[5];
  } cases[] = {
      {1, {41, 18467, 6334, 26500, 19169}},     {0, {38, 7719, 21238, 2437, 8855}},
      {12345, {7584, 19164, 25795, 22125, 5828}}, {65535, {17440, 23604, 14611, 31702, 3417}},
      {49999, {32242, 22090, 21803, 1404, 24477}},
  };
  for (const auto& c : cases) {
    rt::srand(c.seed);
    for (int want : c.want) EXPECT_EQ(rt::rand(), want) << "seed " << c.seed;
  }
  // The seed is the whole state, the upper half zero; far into the sequence
  // the state and the result are still the rule's.
  rt::srand(0xFFFF);
  EXPECT_EQ(rt::seed, 0xFFFFu);
  rt::srand(1);
  int last = 0;
  for (int i = 0; i < 100000; ++i) last = rt::rand();
  EXPECT_EQ(last, 1629);
  EXPECT_EQ(rt::seed, 106775585u);
}

TEST(Atoi, Table) {
  struct Case {
    const char* s;
    std::int16_t want;
  } cases[] = {
      {"\n", 0},         {"", 0},          {"65536", 0},      {"40000", -25536},
      {"123456", -7616}, {"65537", 1},     {" 3\n", 3},       {"\t\t7", 7},
      {"+2", 2},         {"-0", 0},        {"-3", -3},        {"4x", 4},
      {"x4", 0},         {"+-1", 0},       {"- 1", 0},        {"32767", 32767},
      {"32768", -32768}, {"-32769", 32767}, {"4294967297", 1}, {"99999999999", -6145},
      {"\n5", 0},  // only blanks and tabs are skipped
  };
  for (const auto& c : cases) EXPECT_EQ(rt::atoi(c.s), c.want) << '"' << c.s << '"';
}

// A menu-like screen and a line typed at it: what fgets hands back.
struct Line {
  char ich[7];
  bool got;  // fgets handed back ich, not null
};

Line readline(std::vector<harness::Step> typed, const char* before = "\x01\x01\x01\x01\x01\x01") {
  harness::reset(std::move(typed));
  gfx::_setvideomode(14);
  rt::printf("=");
  Line l{};
  std::memcpy(l.ich, before, 7);
  harness::run([&] { l.got = rt::fgets(l.ich, 7, rt::in) == l.ich; });
  return l;
}

TEST(Fgets, LinesAsTyped) {
  struct Case {
    const char* typed;
    const char* want;
  } cases[] = {
      {"\r", "\n"},
      {"3\r", "3\n"},
      {"123456\r", "123456"},     // six characters fill ich; the "\n" stays buffered
      {"12345678\r", "123456"},
      {"12\b3\r", "13\n"},        // Backspace takes one back
      {"\b\b7\r", "7\n"},         // nothing to take back at an empty line
      {"ab\x1b" "5\r", "5\n"},    // Esc takes the whole line back
      {" \t-4q\r", " \t-4q\n"},
      {"1\x01\x7f\x82" "2\r", "12\n"},  // other control codes and non-ASCII are no characters
  };
  for (const auto& c : cases) {
    const Line l = readline({harness::keys(c.typed)});
    ASSERT_TRUE(l.got) << c.typed;
    EXPECT_STREQ(l.ich, c.want) << c.typed;
  }
}

TEST(Fgets, ExtendedKeysAreNeverCharacters) {
  const Line l = readline({harness::keyv({'1', vga::ext | 0x48, vga::ext | 13, '2', 13})});
  EXPECT_STREQ(l.ich, "12\n");
}

TEST(Fgets, RestOfALongLineStaysBufferedUntilTheFlush) {
  harness::reset({harness::keys("12345678\r"), harness::keys("9\r")});
  gfx::_setvideomode(14);
  char ich[7];
  harness::run([&] {
    rt::fgets(ich, 7, rt::in);
    EXPECT_STREQ(ich, "123456");
    EXPECT_EQ(rt::atoi(ich), -7616);
    rt::fgets(ich, 7, rt::in);  // without a flush the rest comes next
    EXPECT_STREQ(ich, "78\n");
    rt::fgets(ich, 7, rt::in);
    EXPECT_STREQ(ich, "9\n");
  });
  harness::reset({harness::keys("12345678\r"), harness::keys("9\r")});
  gfx::_setvideomode(14);
  harness::run([&] {
    rt::fgets(ich, 7, rt::in);
    rt::fflush(rt::in);
    rt::fgets(ich, 7, rt::in);
    EXPECT_STREQ(ich, "9\n");
  });
}

TEST(Fgets, ALineHoldsAtMost127Characters) {
  harness::reset({harness::keys(std::string(200, '1') + "\r")});
  gfx::_setvideomode(14);
  char ich[7];
  harness::run([&] { rt::fgets(ich, 7, rt::in); });
  EXPECT_EQ(rt::con.len, 128);  // 127 characters and the "\n"
  EXPECT_EQ(rt::con.buf[126], '1');
  EXPECT_EQ(rt::con.buf[127], '\n');
}

TEST(Fgets, CtrlZEndsTheDataAndTheInputForGood) {
  {
    const Line l = readline({harness::keys("4\x1a")});
    ASSERT_TRUE(l.got);
    EXPECT_STREQ(l.ich, "4");  // the data so far, without a line end
    EXPECT_TRUE(rt::con.eof);
  }
  {
    const Line l = readline({harness::keys("\x1a")});  // nothing read
    EXPECT_FALSE(l.got);
    EXPECT_EQ(0, std::memcmp(l.ich, "\x01\x01\x01\x01\x01\x01", 7));  // left as it was
  }
  // At end of file a refill returns at once: no key is taken or waited for.
  harness::reset({harness::keys("\x1a"), harness::keys("5\r")});
  gfx::_setvideomode(14);
  char ich[7] = "x";
  char* got[2];
  const int status = harness::run([&] {
    got[0] = rt::fgets(ich, 7, rt::in);
    rt::fflush(rt::in);
    got[1] = rt::fgets(ich, 7, rt::in);
  });
  EXPECT_EQ(status, -1);
  EXPECT_EQ(got[0], nullptr);
  EXPECT_EQ(got[1], nullptr);
  EXPECT_STREQ(ich, "x");
}

TEST(Fgets, EchoAfterThePromptAndBackspaceErases) {
  harness::reset({harness::keys("42\b")});
  gfx::_setvideomode(14);
  rt::printf("=");
  char ich[7];
  harness::run([&] { rt::fgets(ich, 7, rt::in); });  // ends when the keys run out
  auto cell_set = [](int col) {
    int n = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) n += vga::adapter.px[y * 640 + col * 8 + x] == 7;
    return n;
  };
  EXPECT_GT(cell_set(0), 0);   // "="
  EXPECT_GT(cell_set(1), 0);   // "4"
  EXPECT_EQ(cell_set(2), 0);   // "2", taken back
  EXPECT_EQ(vga::adapter.col, 2);
}

TEST(Fgets, BackspaceFollowsTheEchoBackAcrossAWrap) {
  harness::reset({harness::keys(std::string(81, '7') + "\b\b")});
  gfx::_setvideomode(14);
  rt::printf("=");
  char ich[7];
  harness::run([&] { rt::fgets(ich, 7, rt::in); });
  EXPECT_EQ(vga::adapter.row, 1);
  EXPECT_EQ(vga::adapter.col, 0);  // back over the wrap to the start of row 1
  EXPECT_EQ(rt::con.len, 79);
}

TEST(Keys, KbhitNeverConsumesAndGetchSplitsExtendedKeys) {
  harness::reset({harness::keyv({'a', vga::ext | 0x48, 0x1b})});
  int got[5] = {};
  int hits = 0;
  harness::run([&] {
    hits = rt::kbhit() + rt::kbhit();
    for (int& g : got) g = rt::getch();
  });
  EXPECT_EQ(hits, 2);
  EXPECT_EQ(got[0], 'a');
  EXPECT_EQ(got[1], 0);
  EXPECT_EQ(got[2], 0x48);
  EXPECT_EQ(got[3], 0x1b);
}

TEST(Keys, IdleTestsReportNoKeyThenTheNextStepRuns) {
  harness::reset({harness::idle(3), harness::keys("k")});
  int seen[5] = {};
  harness::run([&] {
    for (int& s : seen) s = rt::kbhit();
  });
  EXPECT_EQ(seen[0] + seen[1] + seen[2], 0);
  EXPECT_EQ(seen[3], 1);
  EXPECT_EQ(seen[4], 1);
}

// A loop of batches (rt::passes) against a loop of one key test a pass, on
// the same scripts: the same passes, each seeing the same steps carried out
// before it, ending the same way, with nothing owed after.
TEST(Keys, PassesTakenAtOnceAreTheKeyTestsOneByOne) {
  using harness::idle;
  using harness::keys;
  struct Case {
    const char* what;
    std::vector<harness::Step> steps;
  };
  const Case cases[] = {
      {"a key already waiting", {keys("k")}},
      {"idle then a key", {idle(5), keys("k")}},
      {"idle in pieces", {idle(1), idle(2), idle(0), idle(3), keys("k")}},
      {"a grant refused while a key waits", {keys("k"), idle(4)}},
      {"the script runs out", {idle(7)}},
      {"Ctrl-C after idle", {idle(2), keys("\x03")}},
      {"a long grant", {idle(100000), keys("k")}},
  };
  for (const auto& c : cases) {
    // The log: for each pass, how many steps had been carried out before it.
    auto run = [&](bool batched, std::vector<std::size_t>& log) {
      std::size_t stepsdone = 0;
      std::vector<harness::Step> steps;
      for (const auto& st : c.steps) {
        steps.push_back(st);
        steps.push_back(harness::at([&stepsdone] { ++stepsdone; }));
      }
      harness::reset(steps);
      const int status = harness::run([&] {
        auto pass = [&] { log.push_back(stepsdone); };
        if (batched) {
          while (std::int64_t n = rt::passes())
            for (; n > 0; --n) pass();
        } else {
          while (!rt::kbhit()) pass();
        }
      });
      EXPECT_EQ(host::owed(), 0) << c.what;
      return status;
    };
    std::vector<std::size_t> one, batch;
    const int want = run(false, one);
    EXPECT_EQ(run(true, batch), want) << c.what;
    EXPECT_EQ(batch, one) << c.what;
  }
}

TEST(Keys, CtrlCEndsTheProgramAt130) {
  struct Case {
    const char* what;
    std::function<void()> f;
  } cases[] = {
      {"key test", [] { rt::kbhit(); }},
      {"getch", [] { rt::getch(); }},
      {"line read", [] { char b[7]; rt::fgets(b, 7, rt::in); }},
  };
  for (const auto& c : cases) {
    harness::reset({harness::keys("\x03")});
    gfx::_setvideomode(14);
    EXPECT_EQ(harness::run(c.f), 130) << c.what;
  }
  // The scan code 3 of an extended key is not a Ctrl-C.
  harness::reset({harness::keyv({vga::ext | 3})});
  int got[2];
  EXPECT_EQ(harness::run([&] { got[0] = rt::getch(); EXPECT_EQ(rt::kbhit(), 1); got[1] = rt::getch(); }), -1);
  EXPECT_EQ(got[1], 3);
}

TEST(Clock, TimeStoresAndReturnsTheHostsSeconds) {
  harness::reset({}, 1234567);
  std::int32_t t = 0;
  EXPECT_EQ(rt::time(&t), 1234567);
  EXPECT_EQ(t, 1234567);
}

}  // namespace

namespace {

TEST(HostBoundary, NoIdleTestsAreOwedWhileAKeyWaits) {
  harness::reset();
  gfx::_setvideomode(19);
  EXPECT_FALSE(host::grant(0));
  EXPECT_TRUE(host::grant(5));
  EXPECT_TRUE(host::grant(2));
  EXPECT_EQ(host::owed(), 7);
  EXPECT_TRUE(host::press('k'));  // a key pressed drops the tests owed
  EXPECT_EQ(host::owed(), 0);
  EXPECT_EQ(host::queued(), 1);
  EXPECT_FALSE(host::grant(3));  // and none are granted while it waits
  EXPECT_EQ(host::owed(), 0);
  EXPECT_EQ(rt::kbhit(), 1);
  EXPECT_EQ(rt::getch(), 'k');
  EXPECT_TRUE(host::grant(INT64_MAX));
  EXPECT_TRUE(host::grant(INT64_MAX));  // held at the most there can be
  EXPECT_EQ(host::owed(), INT64_MAX);
  EXPECT_EQ(host::drop(), INT64_MAX);
  EXPECT_EQ(host::owed(), 0);
  // An extended key's second half still owed is a key waiting too.
  host::press(vga::ext | 0x48);
  EXPECT_EQ(rt::getch(), 0);
  EXPECT_EQ(host::queued(), 0);
  EXPECT_FALSE(host::grant(1));
  EXPECT_EQ(rt::getch(), 0x48);
  EXPECT_TRUE(host::grant(1));
  // The buffer holds 256 keys; the next is dropped.
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(host::press('a'));
  EXPECT_FALSE(host::press('b'));
  EXPECT_EQ(host::queued(), 256);
}

TEST(HostBoundary, TheScreenIsTheAdaptersFrame) {
  harness::reset();
  gfx::_setvideomode(14);
  gfx::_setcolor(3);
  gfx::_setpixel(639, 199);
  const vga::Frame& f = host::screen();
  EXPECT_EQ(f.mode, 14);
  EXPECT_EQ(f.w, 640);
  EXPECT_EQ(f.h, 200);
  EXPECT_EQ(f.ncolors, 16);
  EXPECT_EQ(f.px[199 * 640 + 639], 3);
  static vga::Frame copy;
  copy.copy(f);
  EXPECT_EQ(copy.px[199 * 640 + 639], 3);
  EXPECT_EQ(copy.pal[7][0], 42);
}

}  // namespace
