// The window host's pure parts, kept apart from SDL's running state so they
// can be tested as tables: key translation, the 4:3 fit and the pacing sums.
#pragma once
#include <SDL2/SDL_keyboard.h>

#include <cstdint>
#include <vector>

#include "platform/vga.h"

namespace win {

// The screen of a through its palette as 0xAARRGGBB pixels, pitch bytes a row.
void convert(const vga::Adapter& a, void* out, int pitch);

// The PC key for a key press that SDL reports as a key event: a control
// character (Enter, Backspace, Tab, Esc, Ctrl+letter), or vga::ext | scan code
// for an extended key. -1: no key here (printable characters come from text
// input, modifiers alone are no key).
int pckey(SDL_Keycode sym, std::uint16_t mod);

// The key for one character of SDL text input: printable ASCII only, else -1.
int textkey(const char* utf8);

// Keys the host keeps for itself.
enum class Hostkey { none, fullscreen, slower, faster, screenshot, brk };
Hostkey hostkey(SDL_Keycode sym, std::uint16_t mod);

struct Rect {
  int x, y, w, h;
  bool operator==(const Rect&) const = default;
};

// The largest 4:3 rectangle centred in a window of ww x wh.
Rect fit(int ww, int wh);

// The integer factors for the sharp first stage: the smallest multiples of
// the mode's w x h that cover the target rectangle in both directions.
struct Factors {
  int kx, ky;
};
Factors sharp(int w, int h, const Rect& target);

// The sharp scale done in software, for renderers that have no GPU: along
// one axis, output pixel u takes source pixel a[u], blended with b[u] by
// weight w[u] (0 to 256). It matches nearest-neighbour to k times the source
// followed by linear to the output size.
struct Axis {
  std::vector<int> a, b, w;
};
Axis axis(int src, int k, int out);

// The screen of a through its palette, sharply scaled to ow x oh pixels of
// out (pitch bytes a row); rgb is scratch room for w x h pixels.
void sharpscale(const vga::Adapter& a, const Axis& ax, const Axis& ay, std::uint32_t* rgb, void* out,
                int pitch);

// Key tests due after ticks of a clock of freq ticks a second, at speed
// tests a second: floor(ticks * speed / freq), exact for any run length.
std::int64_t due(std::uint64_t ticks, std::uint64_t freq, std::int64_t speed);

// The speed after Ctrl+F11 (slower) or Ctrl+F12 (faster), within 1 to 10^9.
std::int64_t halve(std::int64_t speed);
std::int64_t twice(std::int64_t speed);

// LUMIVEX_SPEED: a count from 1 to 10^9, or "max" (0). -1 if malformed.
std::int64_t parsespeed(const char* s);

}  // namespace win
