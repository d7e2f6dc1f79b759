// A terminal as the tests read it: the bytes lumivex-term writes, or what
// tmux's capture-pane -e -p gives back, taken into a grid of cells, each a
// character and the colours it is drawn in as they were sent (a 24-bit
// colour, or a palette index), written apart from the host's own code.
// It knows what those two send: cursor moves, the colour settings, the
// synchronized-update marks, ASCII and the three block characters, and
// rows ended by a newline (a capture).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace termscreen {

// A colour as the terminal was told it: 24-bit (rgb) or a palette index;
// unset: the terminal's own default.
struct Color {
  enum Kind { unset, rgb, index } kind = unset;
  std::uint32_t v = 0;
  bool operator==(const Color&) const = default;
};
inline Color rgb(std::uint32_t v) { return {Color::rgb, v & 0xFFFFFF}; }
inline Color index(int i) { return {Color::index, static_cast<std::uint32_t>(i)}; }

struct Cell {
  std::uint32_t ch = ' ';  // a code point
  Color fg, bg;
  bool written = false;
  // The colours of its upper and lower halves, as a person sees them.
  Color top() const { return ch == 0x2580 || ch == 0x2588 ? fg : bg; }
  Color bottom() const { return ch == 0x2584 || ch == 0x2588 ? fg : bg; }
};

struct Screen {
  int cols = 0, rows = 0;
  std::vector<Cell> cells;
  int x = 0, y = 0;
  Color fg, bg;
  long sgrs = 0, moves = 0, printed = 0;  // what the bytes did: colour settings, cursor moves, cells written
  long syncs = 0;                         // synchronized updates begun and ended
  Screen(int c, int r) : cols(c), rows(r), cells(static_cast<std::size_t>(c) * r) {}
  Cell& at(int cx, int cy) { return cells[static_cast<std::size_t>(cy) * cols + cx]; }
  const Cell& at(int cx, int cy) const { return cells[static_cast<std::size_t>(cy) * cols + cx]; }

  void sgr(const std::vector<int>& p) {
    ++sgrs;
    if (p.empty()) fg = bg = {};
    for (std::size_t i = 0; i < p.size(); ++i) {
      const int v = p[i];
      auto extended = [&](Color& c) {
        if (i + 1 < p.size() && p[i + 1] == 5 && i + 2 < p.size()) {
          c = index(p[i + 2]);
          i += 2;
        } else if (i + 1 < p.size() && p[i + 1] == 2 && i + 4 < p.size()) {
          c = rgb(std::uint32_t(p[i + 2]) << 16 | std::uint32_t(p[i + 3]) << 8 | std::uint32_t(p[i + 4]));
          i += 4;
        }
      };
      if (v == 0) fg = bg = {};
      else if (v >= 30 && v <= 37) fg = index(v - 30);
      else if (v >= 90 && v <= 97) fg = index(v - 90 + 8);
      else if (v >= 40 && v <= 47) bg = index(v - 40);
      else if (v >= 100 && v <= 107) bg = index(v - 100 + 8);
      else if (v == 39) fg = {};
      else if (v == 49) bg = {};
      else if (v == 38) extended(fg);
      else if (v == 48) extended(bg);
    }
  }
  void print(std::uint32_t ch) {
    ++printed;
    if (x < cols && y < rows) {
      Cell& c = at(x, y);
      c.ch = ch;
      c.fg = fg;
      c.bg = bg;
      c.written = true;
    }
    ++x;
  }
  // Takes bytes in; false for a sequence it does not know.
  bool feed(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
      const auto b = static_cast<unsigned char>(s[i]);
      if (b == '\n') {
        x = 0;
        ++y;
        ++i;
      } else if (b == '\r') {
        x = 0;
        ++i;
      } else if (b == 0x1b && i + 1 < s.size() && s[i + 1] == '[') {
        std::size_t j = i + 2;
        std::string params;
        while (j < s.size() && static_cast<unsigned char>(s[j]) >= 0x20 && static_cast<unsigned char>(s[j]) <= 0x3F)
          params += s[j++];
        if (j >= s.size()) return false;
        const char final = s[j];
        i = j + 1;
        if (params == "?2026" && (final == 'h' || final == 'l')) {
          ++syncs;
          continue;
        }
        std::vector<int> p;
        int v = 0;
        bool any = false;
        for (char ch : params) {
          if (ch == ';') {
            p.push_back(v);
            v = 0;
            any = true;
          } else if (ch >= '0' && ch <= '9') {
            v = v * 10 + (ch - '0');
            any = true;
          } else {
            return false;
          }
        }
        if (any) p.push_back(v);
        if (final == 'm') {
          sgr(p);
        } else if (final == 'H') {
          ++moves;
          y = (p.size() > 0 && p[0] > 0 ? p[0] : 1) - 1;
          x = (p.size() > 1 && p[1] > 0 ? p[1] : 1) - 1;
        } else if (final == 'C') {
          ++moves;
          x += p.empty() || p[0] == 0 ? 1 : p[0];
        } else {
          return false;
        }
      } else if (b == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x96) {
        print(0x2500u + (static_cast<unsigned char>(s[i + 2]) - 0x80u) + 0x80u);
        i += 3;
      } else if (b >= 32 && b < 127) {
        print(b);
        ++i;
      } else {
        return false;
      }
    }
    return true;
  }
  // The text of row r, as characters (the blocks as '#').
  std::string text(int r) const {
    std::string t;
    for (int c = 0; c < cols; ++c) {
      const std::uint32_t ch = at(c, r).ch;
      t += ch < 127 ? static_cast<char>(ch) : '#';
    }
    return t;
  }
  std::string all() const {
    std::string t;
    for (int r = 0; r < rows; ++r) t += text(r) + "\n";
    return t;
  }
};

}  // namespace termscreen
