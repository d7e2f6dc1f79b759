// The PC's keys as its keyboard buffer holds them, by name: what each host
// turns its own key events into (the window SDL's, the page the browser's).
// A control key is its character; an extended key is vga::ext | its scan
// code, which getch hands out as 0 and then the code.
#pragma once
#include <cstdint>

#include "machine/frame.h"

namespace pckeys {

constexpr int ext(int scan) { return vga::ext | scan; }

constexpr int enter = 13, backspace = 8, tab = 9, esc = 27;

// F1 to F12: scan codes 0x3B to 0x44, then 0x85 and 0x86 (the enhanced
// keyboard's two added later). n outside 1 to 12: no key (-1).
constexpr int fkey(int n) {
  if (n >= 1 && n <= 10) return ext(0x3A + n);
  if (n == 11 || n == 12) return ext(0x85 + n - 11);
  return -1;
}

// The cursor block, and the keypad's 5 without Num Lock between its arrows.
constexpr int up = ext(0x48), down = ext(0x50), left = ext(0x4B), right = ext(0x4D);
constexpr int home = ext(0x47), end = ext(0x4F), pageup = ext(0x49), pagedown = ext(0x51);
constexpr int insert = ext(0x52), del = ext(0x53), centre = ext(0x4C);

// Ctrl with a letter, a to z (either case): its control character 1 to 26;
// Ctrl+C is 3, which ends the program. -1 for anything else.
constexpr int ctrl(char letter) {
  if (letter >= 'a' && letter <= 'z') return 1 + (letter - 'a');
  if (letter >= 'A' && letter <= 'Z') return 1 + (letter - 'A');
  return -1;
}

// A character typed: printable ASCII is itself; anything else is no key
// of the PC's (-1).
constexpr int printable(unsigned ch) { return ch >= 32 && ch <= 126 ? static_cast<int>(ch) : -1; }

}  // namespace pckeys
