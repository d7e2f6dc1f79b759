// What the terminal shows, pure: the picture as character cells, and the
// bytes that bring the terminal from the cells it has to the next ones.
//
// A display's pixels (and the menu's, on a terminal smaller than 80 x 25)
// go two to a cell, one above the other: the upper half block in one
// colour over the other, so a cell's halves are about square and the
// screen's 4:3 fills the terminal as the largest 4:3 rectangle, bars
// beside it. The menu on a terminal of at least 80 x 25 is its text
// screen as real characters, each in its own two colours, at the top left
// of that rectangle, the rest of it in the screen's background.
//
// Only the cells that changed are written, the cursor moved over the rest,
// a colour sent only when it differs from the one set; each frame's bytes
// are built into memory made at a resize, for the host to write at once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hosts/shared/flash/flash.h"
#include "hosts/shared/flash/regions.h"
#include "hosts/terminal/colors.h"

namespace term {

// One character cell. ch 0 is a cell of two pixels, a over b (colour
// codes); else the character ch in colour a on b.
struct Cell {
  std::uint32_t ch = 0, a = 0, b = 0;
  bool operator==(const Cell&) const = default;
};

// Where the picture goes in a terminal of cols x rows cells.
struct Layout {
  bool text = false;   // the menu as characters
  int x = 0, y = 0;    // the picture's top left: in cells (text), in half cells down (pixels)
  int w = 0, h = 0;    // its size, the same units
};
// The menu's text screen is 80 x 25 characters of 8 x 8 pixels.
constexpr int textcols = 80, textrows = 25;
Layout layout(int cols, int rows, bool menu);

class Screen {
 public:
  // halves: the terminal shows the half blocks (a UTF-8 terminal); else a
  // pixel cell shows its upper pixel alone, as a blank.
  Screen(Depth d, bool halves) : colors_(d), halves_(halves) {}
  Depth depth() const { return colors_.depth(); }
  // Whether the flash guard's rule holds the colours at 256 and 16 (on
  // unless the guard is off).
  void limits(bool on) { limits_ = on; }
  // Whether the last frame drawn is shown as drawn, no colour held back:
  // while not, the host draws again, unchanged frames too.
  bool settled() const { return settled_; }

  // A new size: every cell unknown, so the next bytes write them all.
  // Allocates; nothing else here does.
  void resize(int cols, int rows);
  int cols() const { return cols_; }
  int rows() const { return rows_; }
  // The terminal's cells unknown (cleared, resized): all written next time.
  void forget();

  // The next frame's cells from the picture on the screen grid (640 x 200
  // pixels 0x??RRGGBB, null for none: black) in mode (14 the menu), shown
  // at t (seconds, steady). A cell's colours are means of the grid's
  // pixels, and at 256 and 16 colours the palette's nearest can jump where
  // the colour shown moves only a little, so every colour of a cell (its
  // halves, or a character and its background) is held to the flash guard's
  // rules again on what the terminal shows, each colour (flash::Limit) and
  // the means of regions (flash::Regions): a change that would complete a
  // transition too soon waits, keeping the colour shown.
  void draw(const std::uint32_t* grid, int mode, double t);
  // Text over the picture, after draw: lines of text in a box centred on
  // the terminal (lines separated by '\n'), or one line at the foot.
  void box(const char* text);
  void foot(const char* text);

  // The bytes that bring the terminal from what it shows to the frame
  // drawn: at most capacity(), written to out; 0 when nothing changed.
  // sync: inside the synchronized-update marks.
  std::size_t bytes(char* out, bool sync);
  std::size_t capacity() const { return cap_; }

  const Cell& at(int x, int y) const { return next_[static_cast<std::size_t>(y) * cols_ + x]; }
  Colors& colors() { return colors_; }

 private:
  void pixels(const std::uint32_t* grid, const Layout& l);
  void text(const std::uint32_t* grid, const Layout& l);
  // The character cell of the text screen's cell tx, ty.
  Cell glyph(const std::uint32_t* grid, int tx, int ty);
  void put(int x, int y, const char* s, int n, std::uint32_t fg, std::uint32_t bg);
  // An SGR setting the foreground, the background or both (null: left).
  char* sgr(char* o, const std::uint32_t* fg, const std::uint32_t* bg);

  Colors colors_;
  bool halves_;
  int cols_ = 0, rows_ = 0;
  std::size_t cap_ = 0;
  void limit(double t);
  std::vector<Cell> next_, shown_;  // the frame drawn; what the terminal has
  std::vector<Cell> last_;          // the frame drawn before
  flash::Limit limit_;              // each cell's two colours, at 256 and 16 colours
  flash::Regions regions_;          // and the means of the regions of the picture they make
  std::vector<std::uint32_t> image_, was_;  // that picture (cols_ x 2 rows_, a cell's colours one above the other), and as shown last
  std::vector<std::uint16_t> share_;        // what the regions allow of each of its pixels' changes
  struct Known {
    std::uint32_t c = 0xFFFFFFFFu;
    flash::Quantities q;
  };
  std::vector<Known> seen_;  // the regions' quantities of recent colours, by a hash
  const flash::Quantities& quantities(std::uint32_t c);
  bool limited_ = false;            // limit_ has seen a frame of this size
  bool limits_ = true;
  bool settled_ = true;
  std::vector<bool> known_;         // whether the terminal's cell is known
  // The grid's columns under each pixel column, its rows under each half
  // row: the first (-1: a bar) and one past the last.
  std::vector<int> gx_, gx1_, gy_, gy1_;
  Layout at_{};                     // the layout gx_ and gy_ were made for
  int madefor_ = -1;                // whether they were made for the menu (1), a display (0), none (-1)
  bool fgset_ = false, bgset_ = false;  // whether the colours set in the terminal are known: fg_ on bg_
  std::uint32_t fg_ = 0, bg_ = 0;
};

}  // namespace term
