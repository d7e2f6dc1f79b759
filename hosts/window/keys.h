// The window host's key translation, pure: SDL's key events and text input
// to the PC's keys, and the keys the host keeps for itself.
#pragma once
#include <SDL2/SDL_keyboard.h>

#include <cstdint>

namespace window {

// The PC key for a key press that SDL reports as a key event: a control
// character (Enter, Backspace, Tab, Esc, Ctrl+letter), or vga::ext | scan code
// for an extended key. -1: no key here (printable characters come from text
// input, modifiers alone are no key).
int pckey(SDL_Keycode sym, std::uint16_t mod);

// The key for one character of SDL text input: printable ASCII only, else -1.
int textkey(const char* utf8);

// Keys the host keeps for itself.
// F1 shows the keys (helptext) over the picture; Pause (without Ctrl) holds
// the program's clock until Pause again.
enum class Hostkey { none, fullscreen, slower, faster, screenshot, record, brk, help, pause };
Hostkey hostkey(SDL_Keycode sym, std::uint16_t mod);

// What F1 shows: the keys and the pointer, one line each.
extern const char* const helptext;

}  // namespace window
