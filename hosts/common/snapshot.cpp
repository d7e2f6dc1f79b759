/*
 * Encodes either an indexed screen frame or packed RGB pixels as an 8-bit PNG through libpng. Both
 * entry points pass writepng a callable that yields one row at a time, and a null palette there
 * selects RGB. A libpng error stores its text in the caller's string and jumps back into writepng,
 * which cleans up and returns false.
 */
#include "hosts/common/snapshot.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "hosts/common/dac.h"

namespace snapshot {

namespace {
void onerror(png_structp p, png_const_charp msg) {
  auto* err = static_cast<std::string*>(png_get_error_ptr(p));
  *err = msg;
  // libpng requires that an error handler never return, so the message is stored before the jump.
  png_longjmp(p, 1);
}
void onwarning(png_structp, png_const_charp) {}

// One PNG of w x h: indexed with a palette of n colours, or RGB; row(y)
// gives the bytes of row y.
template <class Row>
bool writepng(const char* path, int w, int h, const png_color* plte, int n, Row row, std::string& err) {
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
  // Errors raised by the libpng calls below land here with err already set. The row buffer belongs
  // to the caller, so the jump skips no destructor.
  if (setjmp(png_jmpbuf(p))) {
    png_destroy_write_struct(&p, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(p, file);
  png_set_IHDR(p, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
               plte ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (plte) png_set_PLTE(p, info, plte, n);
  png_write_info(p, info);
  for (int y = 0; y < h; ++y) png_write_row(p, row(y));
  png_write_end(p, info);
  png_destroy_write_struct(&p, &info);
  // Buffered bytes may reach the disk only now, so a full disk can first show here.
  if (std::fclose(file) != 0) {
    err = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

bool write(const char* path, const vga::Frame& f, std::string& err) {
  // Refused before the file is opened, since opening truncates it.
  if (f.w == 0) {
    err = "no screen to write: the start-up video mode is active";
    return false;
  }
  png_color plte[256];
  for (int i = 0; i < f.ncolors; ++i)
    plte[i] = {dac::table[f.pal[i][0]], dac::table[f.pal[i][1]], dac::table[f.pal[i][2]]};
  return writepng(path, f.w, f.h, plte, f.ncolors,
                  [&](int y) { return const_cast<png_bytep>(f.px + y * f.w); }, err);
}

bool writergb(const char* path, int w, int h, const std::uint32_t* px, std::string& err) {
  std::vector<png_byte> row(static_cast<std::size_t>(w) * 3);
  return writepng(path, w, h, nullptr, 0,
                  [&](int y) {
                    for (int x = 0; x < w; ++x) {
                      // The top byte is dropped: 0x00FF8040 gives 255, 128, 64.
                      const std::uint32_t c = px[y * w + x];
                      row[x * 3] = static_cast<png_byte>(c >> 16);
                      row[x * 3 + 1] = static_cast<png_byte>(c >> 8);
                      row[x * 3 + 2] = static_cast<png_byte>(c);
                    }
                    return row.data();
                  },
                  err);
}

}  // namespace snapshot
