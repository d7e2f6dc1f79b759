#include "hosts/window/keys.h"

#include <SDL2/SDL_keycode.h>

#include "machine/frame.h"

namespace window {

namespace {
bool ctrl(std::uint16_t m) { return m & KMOD_CTRL; }
bool alt(std::uint16_t m) { return m & KMOD_ALT; }
int ext(int scan) { return vga::ext | scan; }
}  // namespace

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
  if (ctrl(mod) && !alt(mod) && sym >= SDLK_a && sym <= SDLK_z) return 1 + (sym - SDLK_a);
  return -1;
}

int textkey(const char* utf8) {
  const auto ch = static_cast<unsigned char>(utf8[0]);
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

}  // namespace window
