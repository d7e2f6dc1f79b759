// The web host's pure parts, natively: the browser's keys to the PC's (the
// same codes as the window's), the page's own keys, the address's settings,
// the run as a replay script, and the picture's fit (the window's rule).
#include <gtest/gtest.h>

#include <SDL2/SDL_keycode.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hosts/replay/script.h"
#include "hosts/shared/input/pictures.h"
#include "hosts/shared/input/pointer.h"
#include "hosts/shared/screen/fit.h"
#include "hosts/web/keys.h"
#include "hosts/web/settings.h"
#include "hosts/shared/formats/transcript.h"
#include "hosts/window/keys.h"
#include "machine/frame.h"

namespace {

constexpr int ext = vga::ext;
constexpr int ctrl = web::ctrlmod, alt = web::altmod, shift = web::shiftmod, meta = web::metamod;

TEST(WebKeys, TheBrowsersNamedKeysGiveTheWindowsCodes) {
  // Each key as the browser names it and as SDL does: the same PC key.
  struct Case {
    const char* key;
    SDL_Keycode sym;
  } cases[] = {
      {"Enter", SDLK_RETURN},   {"Backspace", SDLK_BACKSPACE}, {"Tab", SDLK_TAB},        {"Escape", SDLK_ESCAPE},
      {"F1", SDLK_F1},          {"F5", SDLK_F5},               {"F10", SDLK_F10},        {"F11", SDLK_F11},
      {"F12", SDLK_F12},        {"ArrowUp", SDLK_UP},          {"ArrowDown", SDLK_DOWN}, {"ArrowLeft", SDLK_LEFT},
      {"ArrowRight", SDLK_RIGHT}, {"Home", SDLK_HOME},         {"End", SDLK_END},        {"PageUp", SDLK_PAGEUP},
      {"PageDown", SDLK_PAGEDOWN}, {"Insert", SDLK_INSERT},    {"Delete", SDLK_DELETE},  {"Clear", SDLK_KP_5},
  };
  for (const auto& c : cases) {
    EXPECT_NE(web::pckey(c.key, 0), -1) << c.key;
    EXPECT_EQ(web::pckey(c.key, 0), window::pckey(c.sym, 0)) << c.key;
  }
  // Ctrl with each letter, as the window's
  for (char l = 'a'; l <= 'z'; ++l)
    EXPECT_EQ(web::pckey(std::string(1, l), ctrl), window::pckey(SDLK_a + (l - 'a'), KMOD_LCTRL)) << l;
}

TEST(WebKeys, CharactersAndWhatIsNoKey) {
  struct Case {
    const char* key;
    int mods, want;
  } cases[] = {
      {"a", 0, 'a'},          {"A", shift, 'A'},      {" ", 0, ' '},         {"~", shift, '~'},
      {"1", 0, '1'},          {"C", ctrl | shift, 3},  // Ctrl+Shift+C is still Ctrl+C
      {"@", alt, '@'},        // a character made with Alt is the character
      {"Shift", shift, -1},   {"Control", ctrl, -1},  {"Alt", alt, -1},      {"AltGraph", 0, -1},
      {"CapsLock", 0, -1},    {"Dead", 0, -1},        {"\xc3\xa9", 0, -1},   // é
      {"a", meta, -1},        {"Enter", meta, -1},    {"a", ctrl | alt, -1}, {"1", ctrl, -1},
      {"Unidentified", 0, -1}, {"", 0, -1},           {"\x7f", 0, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(web::pckey(c.key, c.mods), c.want) << c.key << " " << c.mods;
}

TEST(WebKeys, ThePagesOwnKeys) {
  using H = web::Hostkey;
  struct Case {
    const char* key;
    int mods;
    H want;
  } cases[] = {
      {"Enter", alt, H::fullscreen}, {"F9", ctrl, H::slower},         {"F10", ctrl, H::faster},
      {"F8", ctrl, H::screenshot},   {"Pause", ctrl, H::brk},         {"Cancel", ctrl, H::brk},
      {"F10", ctrl | shift, H::faster},
      {"Enter", 0, H::none},         {"Enter", ctrl | alt, H::none},  {"F9", 0, H::none},
      {"F5", ctrl, H::none},         {"F11", ctrl, H::none},          {"F12", ctrl, H::none},  // the browser's
      {"c", ctrl, H::none},
      {"Pause", 0, H::pause},        {"Pause", shift, H::pause},
      {"F8", ctrl | shift, H::record}, {"F5", ctrl | shift, H::record},  // beside the screenshot, and the window's
      {"F8", shift, H::none},
  };
  for (const auto& c : cases) EXPECT_EQ(web::hostkey(c.key, c.mods), c.want) << c.key << " " << c.mods;
}

TEST(WebKeys, TheNamesListedAreEveryNameTheHostKnows) {
  // The page's thread takes a key by the names listed (keyname): each one
  // listed is a key of the PC's or of the page's with some modifiers, every
  // name the tests above know is listed, and the list ends.
  std::vector<std::string> names;
  for (int i = 0; !web::keyname(i).empty(); ++i) names.emplace_back(web::keyname(i));
  ASSERT_LT(names.size(), 100u);
  for (const auto& n : names) {
    bool known = false;
    for (int m = 0; m < 16; ++m) known = known || web::pckey(n, m) >= 0 || web::hostkey(n, m) != web::Hostkey::none;
    EXPECT_TRUE(known) << n;
  }
  for (const char* n : {"Enter", "Backspace", "Tab", "Escape", "F1", "F5", "F8", "F9", "F10", "F12", "ArrowUp",
                        "Home", "PageDown", "Insert", "Delete", "Clear", "Pause", "Cancel"})
    EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
  EXPECT_TRUE(web::keyname(-1).empty());
}

TEST(WebPointer, ChoosingALineTypesWhatATapOnItTypes) {
  // The page's buttons for the displays, and the end once asked: the keys of
  // a tap on the line, for each line; nothing for a number that is none.
  const picture::Rect r = picture::fit(1280, 960);
  for (int choice = 0; choice <= 8; ++choice) {
    const int y = r.y + ((2 + choice) * 8 + 4) * r.h / 200;
    const pointer::Keys tapped = pointer::tap(14, 640, 200, r, r.x + r.w / 3, y), chosen = pointer::choose(choice);
    ASSERT_EQ(chosen.n, 3) << choice;
    ASSERT_EQ(tapped.n, chosen.n) << choice;
    for (int i = 0; i < chosen.n; ++i) EXPECT_EQ(chosen.k[i], tapped.k[i]) << choice;
    EXPECT_EQ(chosen.k[1], '0' + choice);
  }
  for (int none : {-1, 9, 10, 100}) EXPECT_EQ(pointer::choose(none).n, 0) << none;
}

TEST(WebSettings, TheAddressIsCheckedStrictly) {
  struct Good {
    const char* query;
    std::int64_t speed;
    bool guard;
    int display;
  } good[] = {
      {"", 1000, true, 0},
      {"speed=max", 0, true, 0},
      {"speed=1", 1, true, 0},
      {"speed=1000000000", 1000000000, true, 0},
      {"speed=250&display=weave", 250, true, 3},
      {"display=Random-Walk-1&flash-guard=OFF", 1000, false, 5},
      {"flash-guard=on&&display=8&", 1000, true, 8},
      // as a browser encodes them
      {"display=Random%20Walk%201", 1000, true, 5},
      {"display=random+walk+2", 1000, true, 6},
      {"speed=%31000", 1000, true, 0},
      {"%73peed=250&flash%2Dguard=%6ff%66", 250, false, 0},
      {"display=%54%57%49%4E%4B%4c%45", 1000, true, 8},
      {"display=random", 1000, true, pictures::randomly},  // one of the eight, drawn when a run starts
      {"display=Random&speed=5", 5, true, pictures::randomly},
      {"display=%72andom", 1000, true, pictures::randomly},
  };
  for (const auto& g : good) {
    web::Settings s;
    std::string err;
    ASSERT_TRUE(web::fromquery(g.query, s, err)) << g.query << ": " << err;
    EXPECT_EQ(s.speed, g.speed) << g.query;
    EXPECT_EQ(s.guard, g.guard) << g.query;
    EXPECT_EQ(s.display, g.display) << g.query;
  }
  struct Bad {
    const char* query;
    const char* says;
  } bad[] = {
      {"speed=0", "speed must be"},           {"speed=1000000001", "speed must be"},
      {"speed=%3100000000000", "speed must be"}, {"speed=+5", "speed must be"},
      {"speed=1%00", "a bad escape"},         {"speed=1%0", "a bad escape"},
      {"speed=1%", "a bad escape"},           {"display=%zz", "a bad escape"},
      {"display=%2", "a bad escape"},         {"%00=1", "a bad escape"},
      {"display=3%0a", "display must be"},    {"speed=%2B5", "speed must be"},
      {"speed=", "speed must be"},            {"speed", "speed must be"},
      {"speed=1e3", "speed must be"},         {"speed=MAX", "speed must be"},
      {"flash-guard=maybe", "flash-guard"},   {"display=0", "display must be"},
      {"display=nine", "display must be"},    {"colour=red", "unknown setting"},
      {"speed=500&bogus", "unknown setting"}, {"Speed=5", "unknown setting"},
      {"display=random+walk", "display must be"}, {"display=randomly", "display must be"},
      {"display=-1", "display must be"},
  };
  for (const auto& b : bad) {
    web::Settings s;
    s.speed = 77;
    std::string err;
    EXPECT_FALSE(web::fromquery(b.query, s, err)) << b.query;
    EXPECT_NE(err.find(b.says), std::string::npos) << b.query << ": " << err;
    EXPECT_EQ(s.speed, 77) << b.query;  // left as it was
  }
}

TEST(WebSettings, AMessageQuotesTheAddressEscapedAndShort) {
  // What the address said is quoted as messages quote outside text: the
  // bytes that would not show as themselves escaped, and at most the first
  // 40 bytes, not cutting a character, then "...".
  const std::string forty(40, 'x'), thirtynine(39, 'y');
  struct Case {
    std::string query, quoted;
  } cases[] = {
      {"display=3%0a", "\"3\\x0a\""},
      {"display=%ff", "\"\\xff\""},
      {"display=caf%C3%A9", "\"caf\xc3\xa9\""},  // a character outside ASCII as it is
      {"%01=1", "\"\\x01\""},                     // a name as well
      {"display=" + forty, "\"" + forty + "\""},
      {"display=" + forty + "z", "\"" + forty + "...\""},
      {"display=" + thirtynine + "%C3%A9", "\"" + thirtynine + "...\""},  // the 40th byte in a character: cut before it
  };
  for (const auto& c : cases) {
    web::Settings s;
    std::string err;
    EXPECT_FALSE(web::fromquery(c.query, s, err)) << c.query;
    EXPECT_NE(err.find(c.quoted), std::string::npos) << c.query << ": " << err;
  }
}

TEST(WebTranscript, IsTheScriptOfTheRun) {
  // Keys typed after 40 tests, more in the same moment, some after 12 more,
  // an extended key and the characters that need escapes; the script up to
  // 100 tests. Parsed by the replay's own parser, it is those steps.
  transcript::Transcript t;
  t.start(1766361600);
  t.key(40, '1');
  t.key(40, '\r');
  t.key(52, 'x');
  t.key(52, static_cast<std::uint16_t>(ext | 0x48));
  t.key(52, '"');
  t.key(52, '\\');
  t.key(52, 3);
  const std::string text = t.upto(100);
  scripted::Script s;
  script::Error err;
  ASSERT_TRUE(script::parse(text, s, err)) << err.what << "\n" << text;
  ASSERT_TRUE(s.time.has_value());
  EXPECT_EQ(*s.time, 1766361600);
  using K = scripted::Step::Kind;
  struct Want {
    K kind;
    std::int64_t n;
    std::vector<std::uint16_t> keys;
  } want[] = {
      {K::idle, 40, {}},
      {K::keys, 0, {'1', '\r'}},
      {K::idle, 12, {}},
      {K::keys, 0, {'x', static_cast<std::uint16_t>(ext | 0x48), '"', '\\', 3}},
      {K::idle, 48, {}},
  };
  ASSERT_EQ(s.steps.size(), std::size(want)) << text;
  for (std::size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(s.steps[i].kind, want[i].kind) << i;
    if (want[i].kind == K::idle) {
      EXPECT_EQ(s.steps[i].n, want[i].n) << i;
    } else {
      EXPECT_EQ(s.steps[i].press, want[i].keys) << i;
    }
  }
  // Keys at the very start need no idle before them, and nothing after them
  // none after.
  transcript::Transcript u;
  u.start(5);
  u.key(0, '0');
  EXPECT_EQ(u.upto(0), "time 5\nkeys \"0\"\n");
}

// A moment marked and read back later: the script as it was then, whatever
// has been typed since, with the tests made up to the moment asked for.
TEST(Transcript, AMarkIsTheScriptAsItWasThen) {
  transcript::Transcript t;
  t.start(9);
  const auto start = t.mark();
  t.key(10, 'a');
  const auto inkeys = t.mark();  // a keys line still open
  t.key(10, 'b');
  t.key(25, 'c');
  const auto after = t.mark();
  t.key(30, 'd');
  struct Case {
    const char* what;
    transcript::Transcript::Mark m;
    std::int64_t used;
    const char* script;
  } cases[] = {
      {"the start", start, 0, "time 9\n"},
      {"the start, tests made since", start, 7, "time 9\nidle 7\n"},
      {"in the middle of a keys line", inkeys, 10, "time 9\nidle 10\nkeys \"a\"\n"},
      {"in the middle of a keys line, tests made since", inkeys, 12, "time 9\nidle 10\nkeys \"a\"\nidle 2\n"},
      {"after a line", after, 29, "time 9\nidle 10\nkeys \"ab\"\nidle 15\nkeys \"c\"\nidle 4\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(t.upto(c.m, c.used), c.script) << c.what;
  EXPECT_EQ(t.upto(30), "time 9\nidle 10\nkeys \"ab\"\nidle 15\nkeys \"c\"\nidle 5\nkeys \"d\"\n");
}

}  // namespace
