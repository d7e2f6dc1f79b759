/*
 * Does the window host's arithmetic and key mapping in functions that keep no state between calls.
 * Colour indices become 32-bit pixels in convert, and sharpscale stretches those with two tables
 * built by axis. fit places a 4:3 picture in the window, and sharp derives whole enlargement
 * factors from such a rectangle. Key input is sorted by hostkey, pckey and textkey; the rest
 * handles clock ticks and speeds.
 */
#include "platform/sdlpure.h"

#include <SDL2/SDL_keycode.h>

#include <cstring>

#include "platform/dac.h"
#include "platform/vga.h"

namespace win {

// All 256 palette entries are converted first, so any index byte finds a colour. pitch counts
// bytes, not pixels.
void convert(const vga::Adapter& a, void* out, int pitch) {
  std::uint32_t pal[256];
  for (int i = 0; i < 256; ++i)
    pal[i] = 0xFF000000u | std::uint32_t{dac::table[a.pal[i][0]]} << 16 |
             std::uint32_t{dac::table[a.pal[i][1]]} << 8 | dac::table[a.pal[i][2]];
  for (int y = 0; y < a.h; ++y) {
    auto* o = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(out) + y * pitch);
    const std::uint8_t* in = a.px + y * a.w;
    for (int x = 0; x < a.w; ++x) o[x] = pal[in[x]];
  }
}

namespace {
constexpr std::int64_t top = 1000000000;

bool ctrl(std::uint16_t m) { return m & KMOD_CTRL; }
bool alt(std::uint16_t m) { return m & KMOD_ALT; }
int ext(int scan) { return vga::ext | scan; }
}  // namespace

// Gives a character code, an extended code or -1 for no key. The named keys ignore Ctrl and Alt,
// so Ctrl+F5 yields the F5 code here too; only hostkey tells it apart.
int pckey(SDL_Keycode sym, std::uint16_t mod) {
  const bool num = mod & KMOD_NUM;
  switch (sym) {
    case SDLK_RETURN: case SDLK_KP_ENTER: case SDLK_RETURN2: return 13;
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return 9;
    case SDLK_ESCAPE: return 27;
    case SDLK_F1: case SDLK_F2: case SDLK_F3: case SDLK_F4: case SDLK_F5:
    case SDLK_F6: case SDLK_F7: case SDLK_F8: case SDLK_F9: case SDLK_F10:
      return ext(0x3B + (sym - SDLK_F1));
    case SDLK_F11: return ext(0x85);
    case SDLK_F12: return ext(0x86);
    case SDLK_UP: return ext(0x48);
    case SDLK_DOWN: return ext(0x50);
    case SDLK_LEFT: return ext(0x4B);
    case SDLK_RIGHT: return ext(0x4D);
    case SDLK_HOME: return ext(0x47);
    case SDLK_END: return ext(0x4F);
    case SDLK_PAGEUP: return ext(0x49);
    case SDLK_PAGEDOWN: return ext(0x51);
    case SDLK_INSERT: return ext(0x52);
    case SDLK_DELETE: return ext(0x53);
    default: break;
  }
  // The keypad without Num Lock is the cursor block; with it, its digits
  // arrive as text.
  if (!num) {
    switch (sym) {
      case SDLK_KP_7: return ext(0x47);
      case SDLK_KP_8: return ext(0x48);
      case SDLK_KP_9: return ext(0x49);
      case SDLK_KP_4: return ext(0x4B);
      case SDLK_KP_5: return ext(0x4C);
      case SDLK_KP_6: return ext(0x4D);
      case SDLK_KP_1: return ext(0x4F);
      case SDLK_KP_2: return ext(0x50);
      case SDLK_KP_3: return ext(0x51);
      case SDLK_KP_0: return ext(0x52);
      case SDLK_KP_PERIOD: return ext(0x53);
      default: break;
    }
  }
  // Ctrl+C gives 1 + 2 = 3; with Alt also held the result is -1.
  if (ctrl(mod) && !alt(mod) && sym >= SDLK_a && sym <= SDLK_z) return 1 + (sym - SDLK_a);
  return -1;
}

int textkey(const char* utf8) {
  const auto ch = static_cast<unsigned char>(utf8[0]);
  // An empty string fails the range test first, so utf8[1] is not read beyond its end.
  if (ch >= 32 && ch <= 126 && utf8[1] == '\0') return ch;
  return -1;
}

Hostkey hostkey(SDL_Keycode sym, std::uint16_t mod) {
  if (alt(mod) && (sym == SDLK_RETURN || sym == SDLK_KP_ENTER)) return Hostkey::fullscreen;
  if (ctrl(mod) && sym == SDLK_F11) return Hostkey::slower;
  if (ctrl(mod) && sym == SDLK_F12) return Hostkey::faster;
  if (ctrl(mod) && sym == SDLK_F5) return Hostkey::screenshot;
  if (ctrl(mod) && (sym == SDLK_PAUSE || sym == SDLK_CANCEL)) return Hostkey::brk;
  return Hostkey::none;
}

// Samples the source as if each pixel were first repeated k times, then blended linearly. With src
// 2, k 2 and out 3, the middle output pixel sits at 1.5, between copies of pixels 0 and 1, so a =
// 0, b = 1 and w = 128. The outer two fall inside one source pixel and get w = 0.
Axis axis(int src, int k, int out) {
  Axis ax;
  const int mid = src * k;
  for (int u = 0; u < out; ++u) {
    // the centre of output pixel u, in the pixels of the k-times picture
    double m = (u + 0.5) * mid / out - 0.5;
    if (m < 0) m = 0;
    if (m > mid - 1) m = mid - 1;
    const int i0 = static_cast<int>(m), i1 = i0 + 1 < mid ? i0 + 1 : i0;
    const int a = i0 / k, b = i1 / k;
    ax.a.push_back(a);
    ax.b.push_back(b);
    ax.w.push_back(a == b ? 0 : static_cast<int>((m - i0) * 256 + 0.5));
  }
  return ax;
}

namespace {
// x and y blended, y by weight t of 256, each byte apart
std::uint32_t lerp(std::uint32_t x, std::uint32_t y, int t) {
  if (t == 0) return x;
  // Red and blue share one multiplication: the weights sum to 256, so blue stays below bit 16 and
  // red fits in 32 bits.
  const std::uint32_t rb = ((x & 0xFF00FF) * static_cast<std::uint32_t>(256 - t) + (y & 0xFF00FF) * static_cast<std::uint32_t>(t)) >> 8;
  const std::uint32_t g = ((x & 0x00FF00) * static_cast<std::uint32_t>(256 - t) + (y & 0x00FF00) * static_cast<std::uint32_t>(t)) >> 8;
  return 0xFF000000u | (rb & 0xFF00FF) | (g & 0x00FF00);
}
}  // namespace

// rgb is scratch space for a.w * a.h pixels. ax and ay must be built for a.w and a.h, since their
// entries index it directly.
void sharpscale(const vga::Adapter& a, const Axis& ax, const Axis& ay, std::uint32_t* rgb, void* out, int pitch) {
  convert(a, rgb, a.w * 4);
  const int ow = static_cast<int>(ax.a.size()), oh = static_cast<int>(ay.a.size());
  for (int v = 0; v < oh; ++v) {
    auto* o = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(out) + v * pitch);
    const std::uint32_t* r0 = rgb + ay.a[v] * a.w;
    const std::uint32_t* r1 = rgb + ay.b[v] * a.w;
    const int t = ay.w[v];
    if (t == 0) {
      for (int u = 0; u < ow; ++u) o[u] = lerp(r0[ax.a[u]], r0[ax.b[u]], ax.w[u]);
    } else {
      for (int u = 0; u < ow; ++u)
        o[u] = lerp(lerp(r0[ax.a[u]], r0[ax.b[u]], ax.w[u]), lerp(r1[ax.a[u]], r1[ax.b[u]], ax.w[u]), t);
    }
  }
}

Rect fit(int ww, int wh) {
  if (ww <= 0 || wh <= 0) return {0, 0, 0, 0};
  int w = ww, h = wh;
  // A 1920 by 1080 window fails this test, so w becomes 1440 and the picture starts at x = 240.
  if (static_cast<std::int64_t>(ww) * 3 <= static_cast<std::int64_t>(wh) * 4)
    h = static_cast<int>(static_cast<std::int64_t>(ww) * 3 / 4);  // as wide as the window
  else
    w = static_cast<int>(static_cast<std::int64_t>(wh) * 4 / 3);  // as tall as the window
  return {(ww - w) / 2, (wh - h) / 2, w, h};
}

// Rounds the enlargement up, never below 1: 320 pixels shown on 1440 is 4.5 times and gives 5.
Factors sharp(int w, int h, const Rect& t) {
  auto up = [](int want, int have) { return want <= have ? 1 : (want + have - 1) / have; };
  return {up(t.w, w), up(t.h, h)};
}

std::int64_t due(std::uint64_t ticks, std::uint64_t freq, std::int64_t speed) {
  // whole seconds and the rest apart, so nothing overflows for clocks of up
  // to 10^10 ticks a second and speeds up to 10^9
  const auto sp = static_cast<std::uint64_t>(speed);
  // 2500 ticks at 1000 a second and speed 300 give 2 * 300 + 500 * 300 / 1000 = 750.
  return static_cast<std::int64_t>(ticks / freq * sp + ticks % freq * sp / freq);
}

std::int64_t halve(std::int64_t s) { return s > 1 ? s / 2 : 1; }
std::int64_t twice(std::int64_t s) { return s >= top / 2 ? top : s * 2; }

// "max" returns 0, so a plain 0 is refused with -1 like malformed text.
std::int64_t parsespeed(const char* s) {
  if (!s) return -1;
  if (std::strcmp(s, "max") == 0) return 0;
  std::int64_t v = 0;
  if (!*s) return -1;
  for (; *s; ++s) {
    if (*s < '0' || *s > '9') return -1;
    v = v * 10 + (*s - '0');
    // Tested after each digit, so a long number is refused before v can overflow.
    if (v > top) return -1;
  }
  return v >= 1 ? v : -1;
}

}  // namespace win
