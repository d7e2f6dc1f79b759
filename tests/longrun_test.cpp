// Each display for ten million passes: afterwards nothing was drawn off the
// screen, index 0 was never selected nor its entry changed, and the state is
// within its ranges. LUMIVEX_LONG_PASSES sets another count.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "machine/adapter.h"
#include "machine/gfx.h"
#include "machine/rt.h"
#include "tests/support.h"

namespace {

std::int64_t passes() {
  const char* s = std::getenv("LUMIVEX_LONG_PASSES");
  return s ? std::atoll(s) : 10000000;
}

class LongRun : public ::testing::TestWithParam<harness::Named> {};

TEST_P(LongRun, KeepsItsPromises) {
  const harness::Named c = GetParam();
  harness::reset({harness::idle(passes()), harness::keys("k")});
  gfx::_setvideomode(19);
  state s{};
  s.c = 0x2A1503;
  rt::srand(4242);
  EXPECT_EQ(harness::run([&] { c.d(s); }), -1);
  EXPECT_EQ(vga::idle, 0) << "every granted pass ran";
  EXPECT_EQ(vga::adapter.offscreen, 0u);
  EXPECT_EQ(vga::adapter.zerocolor, 0u);
  EXPECT_EQ(vga::adapter.zeroentry, 0u);
  EXPECT_EQ(vga::adapter.pal[0][0] | vga::adapter.pal[0][1] | vga::adapter.pal[0][2], 0);
  EXPECT_TRUE(s.ic >= 1 && s.ic <= 255) << s.ic;
  EXPECT_TRUE(s.ix >= 0 && s.ix <= 319 && s.iy >= 0 && s.iy <= 199);
  EXPECT_EQ(s.c & ~0x3F3F3F, 0);
  int drawn = 0;
  for (auto p : vga::adapter.px) drawn += p != 0;
  EXPECT_GT(drawn, 0);
}

INSTANTIATE_TEST_SUITE_P(Displays, LongRun, ::testing::ValuesIn(harness::displays),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
