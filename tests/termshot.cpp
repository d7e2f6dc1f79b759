// termshot COLS ROWS OUT.png < CAPTURE: a terminal's screen as tmux's
// capture-pane -e -p -N gives it, drawn as a picture (docs/terminal.md):
// each cell 8 x 16 pixels, a character in the console's 8 x 8 font at twice
// its height, the block characters as the halves they are.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "hosts/terminal/colors.h"
#include "machine/font.h"
#include "tests/termscreen.h"

// Reads the whole capture from standard input, lets termscreen::Screen turn it into cells, paints
// those into one RGB buffer, and only then opens the output and hands libpng the rows. Returns 2
// for bad arguments and 1 when opening, encoding or closing fails; a capture understood only in
// part still gives a picture and 0.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: termshot COLS ROWS OUT.png < CAPTURE\n");
    return 2;
  }
  const int cols = std::atoi(argv[1]), rows = std::atoi(argv[2]);
  // atoi gives 0 for text that is no number, so this refuses that too; the upper bounds keep w
  // within 8000 and h within 16000.
  if (cols <= 0 || rows <= 0 || cols > 1000 || rows > 1000) return 2;
  const std::string in{std::istreambuf_iterator<char>(std::cin), {}};
  termscreen::Screen s(cols, rows);
  if (!s.feed(in)) std::fprintf(stderr, "termshot: a sequence it does not know; drawn up to it\n");
  auto rgb = [](const termscreen::Color& c, std::uint32_t otherwise) {
    if (c.kind == termscreen::Color::rgb) return c.v;
    if (c.kind == termscreen::Color::index) return term::xterm(static_cast<int>(c.v));
    return otherwise;
  };
  const int w = cols * 8, h = rows * 16;
  std::vector<png_byte> img(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) {
      const termscreen::Cell& c = s.at(x, y);
      const std::uint32_t fg = rgb(c.fg, 0xC0C0C0), bg = rgb(c.bg, 0x000000);
      const std::uint8_t* g = c.ch < 127 ? font::glyph(static_cast<unsigned char>(c.ch)) : nullptr;
      for (int r = 0; r < 16; ++r)
        for (int k = 0; k < 8; ++k) {
          bool on;
          if (c.ch == 0x2580) on = r < 8;
          else if (c.ch == 0x2584) on = r >= 8;
          else if (c.ch == 0x2588) on = true;
          else on = g && (g[r / 2] >> (7 - k) & 1);
          const std::uint32_t v = on ? fg : bg;
          // At 80 columns w is 640, so the first pixel of cell (1, 1) starts at byte (16 * 640 +
          // 8) * 3 = 30744.
          png_byte* p = &img[(static_cast<std::size_t>(y * 16 + r) * w + x * 8 + k) * 3];
          p[0] = static_cast<png_byte>(v >> 16);
          p[1] = static_cast<png_byte>(v >> 8);
          p[2] = static_cast<png_byte>(v);
        }
    }
  std::FILE* f = std::fopen(argv[3], "wb");
  if (!f) return 1;
  png_structp wr = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(wr);
  // libpng reports an error by jumping back here, so this has to precede the calls that write.
  if (setjmp(png_jmpbuf(wr))) return 1;
  png_init_io(wr, f);
  png_set_IHDR(wr, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(wr, info);
  for (int y = 0; y < h; ++y) png_write_row(wr, &img[static_cast<std::size_t>(y) * w * 3]);
  png_write_end(wr, nullptr);
  png_destroy_write_struct(&wr, &info);
  // Closing flushes what stdio still buffers, so a full disk may show only here.
  return std::fclose(f) == 0 ? 0 : 1;
}
