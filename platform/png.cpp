/*
 * Encodes the adapter's pixels as an 8-bit palette PNG through libpng. writepng opens the file,
 * sets up the write struct, then sends header, palette and rows in that order. A libpng error runs
 * onerror, which fills the caller's string and jumps back into writepng for cleanup.
 */
#include "platform/png.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/dac.h"

namespace snap {

namespace {
void onerror(png_structp p, png_const_charp msg) {
  auto* err = static_cast<std::string*>(png_get_error_ptr(p));
  *err = msg;
  // libpng requires that an error handler not return; this lands at the setjmp in writepng.
  png_longjmp(p, 1);
}
void onwarning(png_structp, png_const_charp) {}
}  // namespace

bool writepng(const char* path, const vga::Adapter& a, std::string& err) {
  // Tested before fopen, so a refused snapshot leaves an existing file untouched.
  if (a.w == 0) {
    err = "no screen to write: the start-up video mode is active";
    return false;
  }
  std::FILE* f = std::fopen(path, "wb");
  if (!f) {
    err = std::strerror(errno);
    return false;
  }
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, &err, onerror, onwarning);
  png_infop info = p ? png_create_info_struct(p) : nullptr;
  if (!info) {
    png_destroy_write_struct(&p, nullptr);
    std::fclose(f);
    err = "out of memory";
    return false;
  }
  if (setjmp(png_jmpbuf(p))) {
    png_destroy_write_struct(&p, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(p, f);
  png_set_IHDR(p, info, static_cast<png_uint_32>(a.w), static_cast<png_uint_32>(a.h), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color plte[256];
  for (int i = 0; i < a.ncolors; ++i)
    plte[i] = {dac::table[a.pal[i][0]], dac::table[a.pal[i][1]], dac::table[a.pal[i][2]]};
  png_set_PLTE(p, info, plte, a.ncolors);
  png_write_info(p, info);
  for (int y = 0; y < a.h; ++y)
    png_write_row(p, const_cast<png_bytep>(a.px + y * a.w));
  png_write_end(p, info);
  png_destroy_write_struct(&p, &info);
  // Buffered bytes may be written only now, so a full disk can first show here.
  if (std::fclose(f) != 0) {
    err = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace snap
