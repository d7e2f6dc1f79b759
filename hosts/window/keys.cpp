/*
 * Turns SDL's key events and text into key numbers by plain tests on the arguments, with no state
 * kept between calls. For a key press, Input::handle asks hostkey first and pckey only when that
 * gives none: pckey knows nothing of the host's keys and would turn F1 or Ctrl+F5 into a function
 * key for the program. Printable characters get -1 from pckey and come in through textkey instead.
 */
#include "hosts/window/keys.h"

#include <SDL2/SDL_keycode.h>

#include "hosts/shared/input/pckeys.h"

namespace window {

namespace {
bool ctrl(std::uint16_t m) { return m & KMOD_CTRL; }
bool alt(std::uint16_t m) { return m & KMOD_ALT; }
}  // namespace

int pckey(SDL_Keycode sym, std::uint16_t mod) {
  const bool num = mod & KMOD_NUM;
  switch (sym) {
    case SDLK_RETURN: case SDLK_KP_ENTER: case SDLK_RETURN2: return pckeys::enter;
    case SDLK_BACKSPACE: return pckeys::backspace;
    case SDLK_TAB: return pckeys::tab;
    case SDLK_ESCAPE: return pckeys::esc;
    case SDLK_F1: case SDLK_F2: case SDLK_F3: case SDLK_F4: case SDLK_F5:
    case SDLK_F6: case SDLK_F7: case SDLK_F8: case SDLK_F9: case SDLK_F10:
      // Relies on SDL numbering F1 to F10 in a row: F3 gives 1 + 2 = 3.
      return pckeys::fkey(1 + (sym - SDLK_F1));
    case SDLK_F11: return pckeys::fkey(11);
    case SDLK_F12: return pckeys::fkey(12);
    case SDLK_UP: return pckeys::up;
    case SDLK_DOWN: return pckeys::down;
    case SDLK_LEFT: return pckeys::left;
    case SDLK_RIGHT: return pckeys::right;
    case SDLK_HOME: return pckeys::home;
    case SDLK_END: return pckeys::end;
    case SDLK_PAGEUP: return pckeys::pageup;
    case SDLK_PAGEDOWN: return pckeys::pagedown;
    case SDLK_INSERT: return pckeys::insert;
    case SDLK_DELETE: return pckeys::del;
    default: break;
  }
  // The keypad without Num Lock is the cursor block; with it, its digits
  // arrive as text.
  if (!num) {
    switch (sym) {
      case SDLK_KP_7: return pckeys::home;
      case SDLK_KP_8: return pckeys::up;
      case SDLK_KP_9: return pckeys::pageup;
      case SDLK_KP_4: return pckeys::left;
      case SDLK_KP_5: return pckeys::centre;
      case SDLK_KP_6: return pckeys::right;
      case SDLK_KP_1: return pckeys::end;
      case SDLK_KP_2: return pckeys::down;
      case SDLK_KP_3: return pckeys::pagedown;
      case SDLK_KP_0: return pckeys::insert;
      case SDLK_KP_PERIOD: return pckeys::del;
      default: break;
    }
  }
  // SDL names a letter key by its lowercase ASCII code, so Ctrl+Shift+C still gives ctrl('c').
  // With Alt held too the result is -1.
  if (ctrl(mod) && !alt(mod) && sym >= SDLK_a && sym <= SDLK_z) return pckeys::ctrl(static_cast<char>(sym));
  return -1;
}

int textkey(const char* utf8) {
  const auto ch = static_cast<unsigned char>(utf8[0]);
  // The second byte is read only when the first is not the terminator, so empty text gives -1. A
  // character beyond ASCII takes two bytes or more in UTF-8 and gives -1 too.
  return utf8[0] && utf8[1] == '\0' ? pckeys::printable(ch) : -1;
}

Hostkey hostkey(SDL_Keycode sym, std::uint16_t mod) {
  if (alt(mod) && (sym == SDLK_RETURN || sym == SDLK_KP_ENTER)) return Hostkey::fullscreen;
  if (ctrl(mod) && sym == SDLK_F11) return Hostkey::slower;
  if (ctrl(mod) && sym == SDLK_F12) return Hostkey::faster;
  // Must stand before the screenshot's test, which ignores Shift and would take this chord as
  // well.
  if (ctrl(mod) && (mod & KMOD_SHIFT) && sym == SDLK_F5) return Hostkey::record;
  if (ctrl(mod) && sym == SDLK_F5) return Hostkey::screenshot;
  if (ctrl(mod) && (sym == SDLK_PAUSE || sym == SDLK_CANCEL)) return Hostkey::brk;
  // Lock keys are not in the mask, so Num Lock leaves the help working; Shift+F1 falls through to
  // none and reaches the program as F1.
  if (sym == SDLK_F1 && !(mod & (KMOD_CTRL | KMOD_ALT | KMOD_SHIFT | KMOD_GUI))) return Hostkey::help;
  if (sym == SDLK_PAUSE) return Hostkey::pause;
  return Hostkey::none;
}

const char* const helptext =
    "lumivex: the keys\n"
    "\n"
    "  1 to 8, Enter    a display (or click its line)\n"
    "  any key, click   back to the menu\n"
    "  0, Enter         end\n"
    "\n"
    "  Alt+Enter        full screen / window\n"
    "  Ctrl+F11         slower: half the speed\n"
    "  Ctrl+F12         faster: twice the speed\n"
    "  Ctrl+F5          screenshot (PNG, 1280 x 960)\n"
    "  Ctrl+Shift+F5    start / stop a recording (GIF)\n"
    "  Pause            hold; Pause again goes on\n"
    "  Ctrl+C           end at once\n"
    "\n"
    "  F1               this help; any other key hides it\n";

}  // namespace window
