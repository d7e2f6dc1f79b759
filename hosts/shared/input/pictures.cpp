/*
 * Turns a typed number or name into a picture's number by comparing folded spellings, and a number
 * back into its name.
 */
#include "hosts/shared/input/pictures.h"

#include <string>

namespace pictures {

namespace {

const char* const names[9] = {"menu", "shades", "windows", "weave", "scribble", "random-walk-1",
                              "random-walk-2", "texture", "twinkle"};

// Lower case, without the separators people put in names.
std::string fold(std::string_view s) {
  std::string out;
  for (char ch : s) {
    if (ch == '-' || ch == '_' || ch == ' ' || ch == '\t') continue;
    out += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
  }
  return out;
}

}  // namespace

int find(std::string_view s) {
  if (s.size() == 1 && s[0] >= '0' && s[0] <= '8') return s[0] - '0';
  const std::string f = fold(s);
  if (f.empty()) return -1;
  // The table's names are folded too, as they hold hyphens: "Random Walk 1" and "random-walk-1"
  // both become "randomwalk1".
  for (int i = 0; i < 9; ++i)
    if (f == fold(names[i])) return i;
  return -1;
}

const char* name(int picture) { return picture >= 0 && picture <= 8 ? names[picture] : "?"; }

bool choose(std::string_view v, int& display) {
  // Only case is ignored here, not separators: "ran-dom" has seven characters, goes on to find and
  // is refused.
  if (v.size() == 6) {
    std::string f;
    for (char ch : v) f += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
    if (f == "random") {
      display = randomly;
      return true;
    }
  }
  const int n = find(v);
  // Refuses both the menu's 0 and find's -1 before display is touched.
  if (n < 1) return false;
  display = n;
  return true;
}

}  // namespace pictures
