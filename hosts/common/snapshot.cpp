#include "hosts/common/snapshot.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "hosts/common/dac.h"

namespace snapshot {

namespace {
void onerror(png_structp p, png_const_charp msg) {
  auto* err = static_cast<std::string*>(png_get_error_ptr(p));
  *err = msg;
  png_longjmp(p, 1);
}
void onwarning(png_structp, png_const_charp) {}
}  // namespace

bool write(const char* path, const vga::Frame& f, std::string& err) {
  if (f.w == 0) {
    err = "no screen to write: the start-up video mode is active";
    return false;
  }
  std::FILE* file = std::fopen(path, "wb");
  if (!file) {
    err = std::strerror(errno);
    return false;
  }
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, &err, onerror, onwarning);
  png_infop info = p ? png_create_info_struct(p) : nullptr;
  if (!info) {
    png_destroy_write_struct(&p, nullptr);
    std::fclose(file);
    err = "out of memory";
    return false;
  }
  if (setjmp(png_jmpbuf(p))) {
    png_destroy_write_struct(&p, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(p, file);
  png_set_IHDR(p, info, static_cast<png_uint_32>(f.w), static_cast<png_uint_32>(f.h), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color plte[256];
  for (int i = 0; i < f.ncolors; ++i)
    plte[i] = {dac::table[f.pal[i][0]], dac::table[f.pal[i][1]], dac::table[f.pal[i][2]]};
  png_set_PLTE(p, info, plte, f.ncolors);
  png_write_info(p, info);
  for (int y = 0; y < f.h; ++y)
    png_write_row(p, const_cast<png_bytep>(f.px + y * f.w));
  png_write_end(p, info);
  png_destroy_write_struct(&p, &info);
  if (std::fclose(file) != 0) {
    err = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace snapshot
