// Any bytes as a replay script, parsed and then run through the whole
// program in process on the scripted core. After every directive, what must
// always hold is checked: nothing drawn off the screen, index 0 never
// selected or changed in the display mode, the pen on the screen, a drawing
// colour of 1 to 255 in the display mode, and in the menu mode the menu's
// texts in their cells (or a screen not drawn yet). The passes an input may
// ask for are bounded, so every run ends.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "program/driver/lumivex.h"
#include "hosts/shared/scripted/scripted.h"
#include "hosts/replay/script.h"
#include "machine/adapter.h"
#include "machine/font.h"
#include "machine/host.h"

namespace {

struct End {};

constexpr std::int64_t mostpasses = 200000;  // idle key tests one input may grant in all: Scribble runs them in
                                             // about a second under the sanitizers

const char* const texts[] = {"Hit any key to stop display", "Choose lumivex display:", "(0) Exit program",
                             "(1) Shades", "(2) Windows", "(3) Weave", "(4) Scribble", "(5) Random Walk 1",
                             "(6) Random Walk 2", "(7) Texture", "(8) Twinkle", "="};

bool blank(const vga::Adapter& a) {
  for (int i = 0; i < a.w * a.h; ++i)
    if (a.px[i]) return false;
  return true;
}

bool menu(const vga::Adapter& a) {
  for (int row = 0; row < 12; ++row) {
    const char* t = texts[row];
    for (int col = 0; t[col]; ++col) {
      const std::uint8_t* g = font::glyph(static_cast<unsigned char>(t[col]));
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          if (a.px[(row * 8 + y) * a.w + col * 8 + x] != ((g[y] & (0x80 >> x)) ? 7 : 0)) return false;
    }
  }
  return true;
}

void check() {
  const vga::Adapter& a = vga::adapter;
  if (a.offscreen || a.zerocolor || a.zeroentry) __builtin_trap();
  if (a.w && (a.x < 0 || a.x >= a.w || a.y < 0 || a.y >= a.h)) __builtin_trap();
  if (a.mode == 19 && (a.color < 1 || a.color > 255)) __builtin_trap();
  if (a.mode == 19 && (a.pal[0][0] | a.pal[0][1] | a.pal[0][2])) __builtin_trap();
  if (a.mode == 14 && !blank(a) && !menu(a)) __builtin_trap();
}

}  // namespace

namespace host {
void quit(int) { throw End{}; }
}  // namespace host

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  scripted::Script parsed;
  script::Error err{};
  if (!script::parse(std::string_view(reinterpret_cast<const char*>(data), size), parsed, err)) return 0;
  scripted::Script run;
  run.time = parsed.time;
  std::int64_t passes = 0;
  scripted::Step after;
  after.kind = scripted::Step::hook;
  after.run = check;
  for (auto& s : parsed.steps) {
    if (s.kind == scripted::Step::idle && (passes += s.n) > mostpasses) return 0;
    // a recording's frames each grant its passes (no files from a fuzzer: no handler)
    if (s.kind == scripted::Step::record &&
        (s.passes > mostpasses || s.n > mostpasses || (passes += s.n * std::max<std::int64_t>(s.passes, 1)) > mostpasses))
      return 0;
    if (s.kind == scripted::Step::snap) s.kind = scripted::Step::hook, s.run = check;  // no files from a fuzzer
    run.steps.push_back(std::move(s));
    run.steps.push_back(after);
  }
  host::poweron();
  scripted::load(std::move(run));
  try {
    lumivex_run();
  } catch (const End&) {
  }
  check();
  return 0;
}
