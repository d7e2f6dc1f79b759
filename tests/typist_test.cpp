// The keys a live host types for the person (hosts/shared/pace/typist.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/shared/pace/typist.h"
#include "machine/frame.h"

namespace {

// The keys typed for the person: a display's number and Enter once the
// menu has made a key test since its first refill (the discard loop's), a
// space once a display has run for the cycle's time, the displays in turn
// from the first.
TEST(Typist, TypesTheStartAndEachNextDisplayAsAPersonWould) {
  constexpr std::int16_t menu = vga::menumode, display = vga::displaymode;
  constexpr std::int64_t ms = 1000000;
  struct Step {
    std::int16_t mode;
    std::int64_t at;    // ms
    std::int64_t used;  // key tests made that found no key
    const char* keys;
  };
  struct Case {
    const char* what;
    int first;
    std::int64_t every;  // ms
    std::vector<Step> steps;
  } cases[] = {
      {"no display asked for", 0, 0, {{menu, 0, 0, ""}, {menu, 16, 17, ""}, {menu, 33, 33, ""}}},
      {"a display, no cycle", 3, 0,
       {{menu, 0, 0, ""}, {menu, 16, 16, "3\r"}, {menu, 33, 33, ""}, {display, 50, 50, ""},
        {display, 1000000, 1000000, ""}, {menu, 1000016, 1000016, ""}, {menu, 1000033, 1000033, ""}}},
      {"below the refresh rate: refills in the discard loop's wait type nothing", 4, 0,
       {{menu, 0, 0, ""}, {menu, 16, 0, ""}, {menu, 33, 0, ""}, {menu, 500, 0, ""}, {menu, 516, 1, "4\r"},
        {menu, 533, 1, ""}}},
      {"a cycle of a second from Texture", 7, 1000,
       {{menu, 0, 0, ""}, {menu, 16, 16, "7\r"}, {display, 33, 17, ""}, {display, 500, 480, ""},
        {display, 1032, 1010, ""}, {display, 1033, 1011, " "}, {menu, 1040, 1011, ""}, {menu, 1041, 1011, ""},
        {menu, 1050, 1020, "8\r"}, {display, 1060, 1030, ""}, {display, 2059, 2030, ""}, {display, 2060, 2031, " "},
        {menu, 2070, 2031, ""}, {menu, 2080, 2040, "1\r"}, {display, 2090, 2050, ""}, {display, 3090, 3050, " "}}},
      {"a person stops the display: nothing typed until one runs again", 2, 1000,
       {{menu, 0, 0, ""}, {menu, 16, 16, "2\r"}, {display, 33, 33, ""}, {menu, 500, 500, ""}, {menu, 516, 516, ""},
        {menu, 5000, 5000, ""}, {display, 6000, 6000, ""}, {display, 6999, 6999, ""}, {display, 7000, 7000, " "},
        {menu, 7010, 7000, ""}, {menu, 7020, 7010, "3\r"}}},
      {"the start-up mode counts for nothing", 5, 0, {{0, 0, 0, ""}, {menu, 10, 0, ""}, {menu, 20, 10, "5\r"}}},
  };
  for (const auto& c : cases) {
    pace::Typist t(c.first, c.every * ms);
    for (const auto& st : c.steps) {
      std::uint16_t keys[2];
      const int n = t.type(st.mode, st.at * ms, st.used, keys);
      std::string got;
      for (int i = 0; i < n; ++i) got += static_cast<char>(keys[i]);
      EXPECT_EQ(got, st.keys) << c.what << ", at " << st.at << " ms";
    }
  }
}

}  // namespace
