// lumivex-term's pure parts: the colours, the keys, the cells and the bytes
// that draw them, read back by a terminal written apart (termscreen.h); and
// the flash guard on the frames this host sends, as the terminal shows them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

#include "hosts/replay/present.h"
#include "hosts/shared/flash/flash.h"
#include "hosts/shared/flash/guard.h"
#include "hosts/shared/input/pckeys.h"
#include "hosts/terminal/colors.h"
#include "hosts/terminal/keys.h"
#include "hosts/terminal/screen.h"
#include "hosts/terminal/settings.h"
#include "machine/font.h"
#include "tests/termscreen.h"

namespace {

// ---- Colours -------------------------------------------------------------------

TEST(TerminalColors, TheDepthFromTheEnvironment) {
  const struct {
    const char *colorterm, *term;
    term::Depth want;
  } cases[] = {
      {"truecolor", "xterm", term::Depth::c24},      {"24bit", nullptr, term::Depth::c24},
      {nullptr, "xterm-256color", term::Depth::c256}, {"", "tmux-256color", term::Depth::c256},
      {"yes", "screen", term::Depth::c16},            {nullptr, "linux", term::Depth::c16},
      {nullptr, nullptr, term::Depth::c16},
  };
  for (const auto& c : cases)
    EXPECT_EQ(term::depthof(c.colorterm, c.term), c.want) << (c.colorterm ? c.colorterm : "-") << " "
                                                           << (c.term ? c.term : "-");
}

// Each of the palette's own colours is itself; a dark green and a dark
// blue, which RGB distance alone would send to a grey (0x3a3a3a,
// 0x444444), keep their hue.
TEST(TerminalColors, NearestInAPerceptualSpace) {
  for (int i = 16; i < 256; ++i) EXPECT_EQ(term::nearest256(term::xterm(i)), i) << i;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(term::nearest16(term::xterm(i)), i) << i;
  EXPECT_EQ(term::xterm(term::nearest256(0x206028)), 0x005f00u);
  EXPECT_EQ(term::xterm(term::nearest256(0x283070)), 0x000087u);
  term::Colors c(term::Depth::c256);
  EXPECT_EQ(c.code(0xFF206028), static_cast<std::uint32_t>(term::nearest256(0x206028)));  // the alpha byte aside
  EXPECT_EQ(c.shows(c.code(0x206028)), 0x005f00u);
}

// ---- Keys ------------------------------------------------------------------------

TEST(TerminalKeys, TheSequencesOfEveryKindOfTerminal) {
  using K = term::Key;
  const struct {
    std::string bytes;
    std::vector<K> want;
  } cases[] = {
      {"3\r", {{K::pc, '3'}, {K::pc, pckeys::enter}}},
      {"\x7f\x08\x03\x1a", {{K::pc, 8}, {K::pc, 8}, {K::pc, 3}, {K::pc, 26}}},
      {"\x1b[A\x1bOB\x1b[1;5C", {{K::pc, pckeys::up}, {K::pc, pckeys::down}, {K::pc, pckeys::right}}},
      {"\x1bOP\x1b[11~\x1b[[A", {{K::help}, {K::help}, {K::help}}},                 // F1: xterm, rxvt, the console
      {"\x1b[1;2P", {{K::pc, pckeys::fkey(1)}}},                                        // Shift+F1 is no help
      {"\x1b[23;5~\x1b[24;5~", {{K::slower}, {K::faster}}},                             // xterm's Ctrl+F11, F12
      {"\x1b[23^\x1b[24^", {{K::slower}, {K::faster}}},                                 // rxvt's
      {"\x1b[23~\x1b[24$", {{K::pc, pckeys::fkey(11)}, {K::pc, pckeys::fkey(12)}}},     // plain, Shift (rxvt)
      {"\x1b[3~\x1b[5~\x1b[6~\x1b[2~", {{K::pc, pckeys::del}, {K::pc, pckeys::pageup}, {K::pc, pckeys::pagedown},
                                        {K::pc, pckeys::insert}}},
      {"\x1bx", {{K::pc, pckeys::esc}, {K::pc, 'x'}}},                                 // Alt+x
      {"\xc3\xa9", {{K::other}}},                                                       // a character past ASCII
      {"\x1b[?2026;2$y\x1b[?62;22c", {{K::synced, 1}, {K::answered}}},                 // the terminal's answers
      {"\x1b[?2026;0$y", {{K::synced, 0}}},
      {"\x1b[I\x1b[O", {}},                                                             // focus: nothing
      {"\x1b[200~", {{K::other}}},
  };
  for (const auto& c : cases) {
    term::Keys k;
    K out[16];
    const int n = k.feed(c.bytes.data(), static_cast<int>(c.bytes.size()), 0, out, 16);
    ASSERT_EQ(n, static_cast<int>(c.want.size())) << c.bytes.substr(1);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(out[i].kind, c.want[static_cast<std::size_t>(i)].kind) << c.bytes.substr(1) << " " << i;
      EXPECT_EQ(out[i].code, c.want[static_cast<std::size_t>(i)].code) << c.bytes.substr(1) << " " << i;
    }
  }
}

// A sequence split across reads is whole once its end comes; an Esc alone
// is the key once nothing follows it for a while.
TEST(TerminalKeys, SplitSequencesAndEscAlone) {
  term::Keys k;
  term::Key out[4];
  EXPECT_EQ(k.feed("\x1b", 1, 0, out, 4), 0);
  EXPECT_EQ(k.idle(term::Keys::escwait - 1, out, 4), 0);
  EXPECT_EQ(k.feed("[2", 2, 1000, out, 4), 0);
  ASSERT_EQ(k.feed("4;5~", 4, 2000, out, 4), 1);
  EXPECT_EQ(out[0].kind, term::Key::faster);
  EXPECT_EQ(k.feed("\x1b", 1, 5000, out, 4), 0);
  EXPECT_EQ(k.due(), 5000 + term::Keys::escwait);
  ASSERT_EQ(k.idle(5000 + term::Keys::escwait, out, 4), 1);
  EXPECT_EQ(out[0].code, pckeys::esc);
  EXPECT_EQ(k.due(), 0);
}

// ---- Cells and bytes ---------------------------------------------------------

// The screen grid of a display whose pixel (x, y) is colour f(x, y).
template <class F>
std::vector<std::uint32_t> grid(F f) {
  std::vector<std::uint32_t> g(flash::gridw * flash::gridh);
  for (int y = 0; y < flash::gridh; ++y)
    for (int x = 0; x < flash::gridw; ++x) g[static_cast<std::size_t>(y) * flash::gridw + x] = 0xFF000000u | f(x / 2, y);
  return g;
}

std::string bytes(term::Screen& s, bool sync = false) {
  std::string out(s.capacity(), '\0');
  out.resize(s.bytes(out.data(), sync));
  return out;
}

// What the bytes draw is the cells, at every depth and on a terminal of
// odd sizes; the same frame again writes nothing; a pixel changed writes
// its one cell.
TEST(TerminalScreen, TheBytesDrawTheCellsAndOnlyTheChangedOnes) {
  const auto picture = grid([](int x, int y) { return std::uint32_t(x * 7 % 256) << 16 | std::uint32_t(y) << 8 | 0x40u; });
  for (const term::Depth d : {term::Depth::c24, term::Depth::c256, term::Depth::c16})
    for (const auto& [cols, rows] : {std::pair{80, 25}, std::pair{57, 31}, std::pair{240, 70}}) {
      term::Screen s(d, true);
      s.resize(cols, rows);
      s.draw(picture.data(), vga::displaymode, 0);
      termscreen::Screen t(cols, rows);
      ASSERT_TRUE(t.feed(bytes(s)));
      auto want = [&](std::uint32_t code) {
        return d == term::Depth::c24 ? termscreen::rgb(code) : termscreen::index(static_cast<int>(code));
      };
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
          const term::Cell& c = s.at(x, y);
          ASSERT_TRUE(t.at(x, y).written) << x << "," << y;
          EXPECT_EQ(t.at(x, y).top(), want(c.a)) << x << "," << y;
          EXPECT_EQ(t.at(x, y).bottom(), want(c.b)) << x << "," << y;
        }
      s.draw(picture.data(), vga::displaymode, 0);
      EXPECT_EQ(bytes(s), "");
      auto changed = picture;
      const term::Layout l = term::layout(cols, rows, false);
      // the grid's pixels under the picture's top left pixel, white
      for (int gy = 0; gy < std::max(1, 200 / l.h); ++gy)
        for (int gx = 0; gx < std::max(1, 640 / l.w); ++gx) changed[static_cast<std::size_t>(gy) * 640 + gx] = 0xFFFFFFFFu;
      s.draw(changed.data(), vga::displaymode, 0);
      termscreen::Screen u(cols, rows);
      const std::string one = bytes(s, true);
      ASSERT_TRUE(u.feed(one));
      EXPECT_EQ(u.printed, 1) << cols << " x " << rows << " at " << term::depthname(d);
      // inside the synchronized-update marks, and nothing, not even them, when nothing changed
      EXPECT_EQ(one.rfind("\x1b[?2026h", 0), 0u);
      EXPECT_EQ(one.substr(one.size() - 8), "\x1b[?2026l");
      s.draw(changed.data(), vga::displaymode, 0);
      EXPECT_EQ(bytes(s, true), "");
    }
}

// The menu's text at 80 x 25 and more: each character itself, in its two
// colours; smaller, its pixels.
TEST(TerminalScreen, TheMenuAsCharactersWhereItFits) {
  const char* line = "(5) Random Walk 1";
  std::vector<std::uint32_t> g(flash::gridw * flash::gridh, 0xFF2040A0u);
  for (int i = 0; line[i]; ++i) {
    const std::uint8_t* rows = font::glyph(static_cast<unsigned char>(line[i]));
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c)
        if (rows[r] >> (7 - c) & 1) g[static_cast<std::size_t>(8 * 3 + r) * 640 + 8 * i + c] = 0xFFFFFFFFu;
  }
  for (const auto& [cols, rows, text] : {std::tuple{80, 25, true}, std::tuple{200, 60, true}, std::tuple{79, 40, false}}) {
    term::Screen s(term::Depth::c24, true);
    s.resize(cols, rows);
    s.draw(g.data(), vga::menumode, 0);
    termscreen::Screen t(cols, rows);
    ASSERT_TRUE(t.feed(bytes(s)));
    const term::Layout l = term::layout(cols, rows, true);
    EXPECT_EQ(l.text, text);
    if (!text) continue;
    EXPECT_EQ(t.text(l.y + 3).substr(static_cast<std::size_t>(l.x), 17), line);
    EXPECT_EQ(t.at(l.x + 1, l.y + 3).fg, termscreen::rgb(0xFFFFFF));
    EXPECT_EQ(t.at(l.x + 1, l.y + 3).bg, termscreen::rgb(0x2040A0));
    EXPECT_EQ(t.at(l.x + l.w - 1, l.y + l.h - 1).bg, termscreen::rgb(0x2040A0)) << "the screen's background";
    if (l.x > 0) {
      EXPECT_EQ(t.at(0, l.y).bg, termscreen::rgb(0)) << "a bar";
    }
  }
}

// ---- Settings ------------------------------------------------------------------

TEST(TerminalSettings, TheCommandLine) {
  term::Settings s;
  std::string err;
  const char* ok[] = {"lumivex-term", "--terminal", "--colors=256", "--speed", "max", "--display", "weave",
                      "--flash-guard", "off", "--fps", "60", "--saver", "--transcript", "t.lvx"};
  ASSERT_EQ(term::fromargs(14, ok, s, err), term::Action::run) << err;
  EXPECT_TRUE(s.colorsset);
  EXPECT_EQ(s.colors, term::Depth::c256);
  EXPECT_EQ(s.speed, 0);
  EXPECT_EQ(s.display, 3);
  EXPECT_FALSE(s.guard);
  EXPECT_EQ(s.fps, 60);
  EXPECT_TRUE(s.saver);
  EXPECT_EQ(s.transcript, "t.lvx");
  const struct {
    std::vector<const char*> args;
    const char* says;
  } bad[] = {
      {{"x", "--colors", "8"}, "--colors takes 16, 256 or 24bit, not '8'"},
      {{"x", "--fps", "0"}, "--fps takes"},
      {{"x", "--fps"}, "--fps needs a value"},
      {{"x", "--saver=1"}, "--saver takes no value"},
      {{"x", "--window"}, "unknown option --window"},
  };
  for (const auto& b : bad) {
    term::Settings t;
    EXPECT_EQ(term::fromargs(static_cast<int>(b.args.size()), b.args.data(), t, err), term::Action::bad) << b.says;
    EXPECT_EQ(err.rfind(b.says, 0), 0u) << err;
  }
}

// ---- The flash guard on what the terminal shows --------------------------------

// What a terminal of cols x rows shows of the cells, as pixels: a cell of
// pixels its two halves, one pixel wide; a character cell its glyph, 8 x 8.
std::vector<std::uint32_t> shown(term::Screen& s, bool text) {
  const int cw = text ? 8 : 1, ch = text ? 8 : 2;
  std::vector<std::uint32_t> img(static_cast<std::size_t>(s.cols() * cw) * (s.rows() * ch));
  const int w = s.cols() * cw;
  for (int y = 0; y < s.rows(); ++y)
    for (int x = 0; x < s.cols(); ++x) {
      const term::Cell& c = s.at(x, y);
      const std::uint32_t a = s.colors().shows(c.a), b = s.colors().shows(c.b);
      const std::uint8_t* g = c.ch ? font::glyph(static_cast<unsigned char>(c.ch)) : nullptr;
      for (int r = 0; r < ch; ++r)
        for (int k = 0; k < cw; ++k) {
          const bool upper = c.ch == 0 ? r < ch / 2 : (g[r] >> (7 - k) & 1);
          img[static_cast<std::size_t>(y * ch + r) * w + x * cw + k] = upper ? a : b;
        }
    }
  return img;
}

// Shades at 10^7 passes a second (pixels) and the menu at the default speed
// (its text, 80 x 25), 30 frames a second, each frame the host sends drawn
// as the terminal shows it at each depth, and measured: through the guard
// every reading passes; the model's own frames through the same cells fail
// (so the measure can fail).
TEST(TerminalFlashGuard, WhatTheTerminalShowsKeepsBelowTheLimit) {
  for (const auto& [picture, speed] : {std::pair{1, std::int64_t{10000000}}, std::pair{0, std::int64_t{1000}}}) {
    const bool text = picture == 0;
    const int cols = 80, rows = 25, w = text ? 640 : 80, h = text ? 200 : 50;
    struct Way {
      Way(term::Depth d, int mw, int mh, bool g) : screen(d, true), meter(mw, mh, 30), guarded(g) {}
      term::Screen screen;
      flash::Meter meter;
      bool guarded;
      flash::Presenter presenter;  // as the host presents
    };
    std::vector<std::unique_ptr<Way>> ways;
    for (const term::Depth d : {term::Depth::c24, term::Depth::c256, term::Depth::c16})
      for (const bool guarded : {true, false}) {
        ways.push_back(std::make_unique<Way>(d, w, h, guarded));
        ways.back()->screen.resize(cols, rows);
        ways.back()->presenter.guard(guarded);
        ways.back()->screen.limits(guarded);
      }
    present::Run run;
    run.picture = picture;
    run.speed = speed;
    run.hz = 30;
    run.seconds = 6;
    present::replay(run, [&](long n, const vga::Frame& f, const std::uint32_t*) {
      for (auto& way : ways) {
        way->screen.draw(way->presenter.present(f, double(n) / 30), f.mode, double(n) / 30);
        way->meter.add(shown(way->screen, text).data());
      }
    });
    for (const auto& way : ways) {
      const flash::Result& r = way->meter.result();
      const std::string what = std::string(text ? "the menu" : "Shades at 10^7") + ", " +
                               term::depthname(way->screen.depth()) + (way->guarded ? ", guarded" : ", the model's");
      if (way->guarded) {
        EXPECT_TRUE(r.pass()) << what << ": per pixel " << r.general.rate << "/" << r.red.rate << ", IRIS "
                              << r.iris.general.rate() << "/" << r.iris.red.rate() << ", plain "
                              << r.plain.general.rate() << "/" << r.plain.red.rate();
      } else {
        EXPECT_FALSE(r.pass()) << what;
      }
    }
  }
}

}  // namespace
