// The page's key translation, pure: the browser's key events (KeyboardEvent
// key and modifiers) to the PC's keys, and the keys the page keeps for
// itself. The codes are the window's (hosts/shared/input/pckeys.h).
#pragma once
#include <cstdint>
#include <string_view>

namespace web {

// The modifiers as the page passes them, one bit each. ctrl is Ctrl without
// AltGr (which some systems report as Ctrl+Alt), so that AltGr's characters
// arrive as characters.
constexpr int shiftmod = 1, ctrlmod = 2, altmod = 4, metamod = 8;

// The PC key for a key pressed: printable ASCII as typed, Enter, Backspace,
// Tab, Esc, Ctrl+letter, or vga::ext | scan code for an extended key. key is
// KeyboardEvent.key ("a", "Enter", "ArrowUp", "F5", "Clear" for the keypad's
// 5 without Num Lock). -1: no key of the PC's (a modifier alone, a
// character outside ASCII, a key with Meta).
int pckey(std::string_view key, int mods);

// Keys the page keeps for itself. The browser takes Ctrl+F5 (reload) and
// may take Ctrl+F11 and Ctrl+F12, so the page uses Ctrl+F8 for a
// screenshot and Ctrl+F9 and Ctrl+F10 for slower and faster; a recording
// is Ctrl+Shift+F8, beside the screenshot as the window's Ctrl+Shift+F5 is
// beside its Ctrl+F5, and Ctrl+Shift+F5 as well where the browser lets the
// page have it. Pause (without Ctrl) holds the program until the next key,
// as the window's does. F1 and ? (the page's help) never come here: the
// page keeps them.
enum class Hostkey { none, fullscreen, slower, faster, screenshot, record, brk, pause };
Hostkey hostkey(std::string_view key, int mods);

// The key names (KeyboardEvent.key of more than one character) pckey or
// hostkey knows, i = 0, 1, ...; empty past the last. With every character,
// they are all the keys the page may take: the page's own thread, which
// must say at once whether a key is the browser's, asks pckey and hostkey
// of each beforehand. Each name is a whole string literal, so its data()
// ends with a NUL, as a C caller needs.
std::string_view keyname(int i);

}  // namespace web
