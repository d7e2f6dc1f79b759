#include "hosts/shared/input/pointer.h"

#include "hosts/shared/input/pckeys.h"
#include "machine/frame.h"

namespace pointer {

namespace {
constexpr int rowheight = 8;  // the console font's cell
constexpr int firstchoice = 2;  // the menu prints two lines before "(0) Exit program"
}  // namespace

int choiceat(int row) { return row >= firstchoice && row < firstchoice + 9 ? row - firstchoice : -1; }

Keys tap(int mode, int w, int h, const picture::Rect& r, int x, int y) {
  Keys out;
  if (mode == vga::displaymode) {
    out.k[out.n++] = ' ';
    return out;
  }
  if (mode != vga::menumode || r.w <= 0 || r.h <= 0 || w <= 0 || h <= 0) return out;
  if (x < r.x || y < r.y || x >= r.x + r.w || y >= r.y + r.h) return out;
  // The screen's pixel under the point, as the sharp scale maps it.
  const std::int64_t sy = static_cast<std::int64_t>(y - r.y) * h / r.h;
  return choose(choiceat(static_cast<int>(sy / rowheight)));
}

Keys choose(int choice) {
  Keys out;
  if (choice < 0 || choice > 8) return out;
  out.k[out.n++] = pckeys::esc;
  out.k[out.n++] = static_cast<std::uint16_t>('0' + choice);
  out.k[out.n++] = pckeys::enter;
  return out;
}

}  // namespace pointer
