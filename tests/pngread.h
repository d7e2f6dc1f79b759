// Reads an indexed PNG back for the tests: size, type, palette and indices.
#pragma once
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

// Holds its own copies, so it outlives the libpng structs; ok is set last, so an RGB file leaves
// its header fields filled but ok false.
struct Png {
  bool ok = false;
  unsigned w = 0, h = 0;
  int depth = 0, type = -1, interlace = -1;
  std::vector<png_color> plte;
  std::vector<unsigned char> px;  // one byte a pixel
  unsigned at(unsigned x, unsigned y) const { return px[y * w + x]; }
};

inline void readfrom(std::FILE* f, Png& p) {
  png_structp rd = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(rd);
  // libpng reports a read error by jumping back here, so rd and info are set beforehand and
  // anything half read is discarded.
  if (setjmp(png_jmpbuf(rd))) {
    png_destroy_read_struct(&rd, &info, nullptr);
    p = Png{};
    return;
  }
  png_init_io(rd, f);
  png_read_info(rd, info);
  p.w = png_get_image_width(rd, info);
  p.h = png_get_image_height(rd, info);
  p.depth = png_get_bit_depth(rd, info);
  p.type = png_get_color_type(rd, info);
  p.interlace = png_get_interlace_type(rd, info);
  png_colorp pal = nullptr;
  int n = 0;
  // pal points into memory freed with info, hence the copy.
  if (png_get_PLTE(rd, info, &pal, &n)) p.plte.assign(pal, pal + n);
  if (p.depth == 8 && p.type == PNG_COLOR_TYPE_PALETTE) {
    p.px.resize(static_cast<std::size_t>(p.w) * p.h);
    // An 8-bit indexed row takes w bytes: at width 320, row 2 starts at px[640].
    for (unsigned y = 0; y < p.h; ++y) png_read_row(rd, p.px.data() + y * p.w, nullptr);
    png_read_end(rd, nullptr);
    p.ok = true;
  }
  png_destroy_read_struct(&rd, &info, nullptr);
}

inline Png readpng(const std::string& path) {
  Png p;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  // A file that cannot be opened also gives ok false.
  if (!f) return p;
  readfrom(f, p);
  std::fclose(f);
  return p;
}
