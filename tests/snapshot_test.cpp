// What the hosts share to show a frame: the DAC's 6-bit to 8-bit rule and
// the PNG snapshot of a frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "hosts/common/dac.h"
#include "hosts/common/snapshot.h"
#include "machine/frame.h"

namespace {

TEST(Dac, SixBitsToEightForAll64Values) {
  constexpr int want[64] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  48,  52,  56,  60,
                            65,  69,  73,  77,  81,  85,  89,  93,  97,  101, 105, 109, 113, 117, 121, 125,
                            130, 134, 138, 142, 146, 150, 154, 158, 162, 166, 170, 174, 178, 182, 186, 190,
                            195, 199, 203, 207, 211, 215, 219, 223, 227, 231, 235, 239, 243, 247, 251, 255};
  for (int v = 0; v < 64; ++v) EXPECT_EQ(dac::table[v], want[v]) << v;
  static_assert(dac::table[42] == 170 && dac::table[63] == 255);
}

TEST(Snapshot, TheStartupModeHasNoScreenToWrite) {
  static const vga::Frame startup;  // the start-up mode: no screen of ours
  std::string err;
  const std::string path = ::testing::TempDir() + "startup.png";
  std::remove(path.c_str());
  EXPECT_FALSE(snapshot::write(path.c_str(), startup, err));
  EXPECT_NE(err.find("start-up"), std::string::npos) << err;
  EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);  // nothing written
}

}  // namespace
