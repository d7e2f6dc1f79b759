#include "hosts/shared/formats/snapshot.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <vector>

#include "hosts/shared/screen/dac.h"

namespace snapshot {

namespace {

// Where libpng's output goes: the file, and the system's reason when a write
// fails (libpng itself would only say "Write Error").
struct Out {
  std::FILE* file;
  int error = 0;
  std::string* err;
};

void onerror(png_structp p, png_const_charp msg) {
  auto* out = static_cast<Out*>(png_get_error_ptr(p));
  *out->err = out->error ? std::strerror(out->error) : msg;
  png_longjmp(p, 1);
}
void onwarning(png_structp, png_const_charp) {}
void onwrite(png_structp p, png_bytep data, png_size_t n) {
  auto* out = static_cast<Out*>(png_get_io_ptr(p));
  if (std::fwrite(data, 1, n, out->file) != n) {
    out->error = errno ? errno : EIO;
    png_error(p, "write");
  }
}
void onflush(png_structp p) {
  auto* out = static_cast<Out*>(png_get_io_ptr(p));
  if (std::fflush(out->file) != 0) {
    out->error = errno ? errno : EIO;
    png_error(p, "flush");
  }
}

// The PNG itself, into an open file.
template <class Row>
bool encode(std::FILE* file, int w, int h, const png_color* plte, int n, Row row, std::string& err) {
  Out out{file, 0, &err};
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, onerror, onwarning);
  png_infop info = p ? png_create_info_struct(p) : nullptr;
  if (!info) {
    png_destroy_write_struct(&p, nullptr);
    err = "out of memory";
    return false;
  }
  if (setjmp(png_jmpbuf(p))) {
    png_destroy_write_struct(&p, &info);
    return false;
  }
  png_set_write_fn(p, &out, onwrite, onflush);
  png_set_IHDR(p, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
               plte ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (plte) png_set_PLTE(p, info, plte, n);
  // The pixel aspect that shows the picture 4:3: x : y pixels a unit as
  // 3w : 4h, in lowest terms so that any reader can take them as they are.
  const std::uint32_t ax = 3u * static_cast<std::uint32_t>(w), ay = 4u * static_cast<std::uint32_t>(h);
  const std::uint32_t g = std::gcd(ax, ay);
  png_set_pHYs(p, info, ax / g, ay / g, PNG_RESOLUTION_UNKNOWN);
  png_write_info(p, info);
  for (int y = 0; y < h; ++y) png_write_row(p, row(y));
  png_write_end(p, info);
  png_destroy_write_struct(&p, &info);
  return true;
}

// One PNG of w x h: indexed with a palette of n colours, or RGB; row(y)
// gives the bytes of row y. Written whole to a new file beside path, then
// put in place: renamed over whatever is at path (a file or a link, never
// what a link points to), or for Mode::create linked in only where nothing
// is. On any failure nothing is left but what was there.
template <class Row>
bool writepng(const char* path, int w, int h, const png_color* plte, int n, Row row, std::string& err, files::Mode mode) {
  files::Newfile out;
  return out.open(path, err) && encode(out.file(), w, h, plte, n, row, err) && out.close(err) &&
         out.place(path, mode, err);
}

// The frame as a PNG of w x h (0 x 0: its own size), handed to
// put(w, h, palette, colours, row) once the sizes are checked.
template <class Put>
bool framepng(const vga::Frame& f, int w, int h, std::string& err, Put put) {
  if (f.w == 0) {
    err = "no screen to write: the start-up video mode is active";
    return false;
  }
  if (w == 0 && h == 0) w = f.w, h = f.h;
  if (w < 1 || w > files::maxside || h < 1 || h > files::maxside) {
    err = "a snapshot's width and height must each be from 1 to " + std::to_string(files::maxside);
    return false;
  }
  png_color plte[256];
  for (int i = 0; i < f.ncolors; ++i)
    plte[i] = {dac::table[f.pal[i][0]], dac::table[f.pal[i][1]], dac::table[f.pal[i][2]]};
  if (w == f.w && h == f.h)
    return put(w, h, plte, f.ncolors, [&](int y) { return const_cast<png_bytep>(f.px + y * f.w); });
  // Scaled, one row at a time: the frame's column of each output column once,
  // and a row made again only when its source row changes.
  std::vector<int> col(static_cast<std::size_t>(w));
  for (int x = 0; x < w; ++x) col[x] = x * f.w / w;
  std::vector<png_byte> row(static_cast<std::size_t>(w));
  int made = -1;
  return put(w, h, plte, f.ncolors, [&](int y) {
    const int sy = y * f.h / h;
    if (sy != made) {
      const std::uint8_t* src = f.px + sy * f.w;
      for (int x = 0; x < w; ++x) row[x] = src[col[x]];
      made = sy;
    }
    return row.data();
  });
}

}  // namespace

bool write(const char* path, const vga::Frame& f, std::string& err, files::Mode mode, int w, int h) {
  return framepng(f, w, h, err, [&](int pw, int ph, const png_color* plte, int n, auto row) {
    return writepng(path, pw, ph, plte, n, row, err, mode);
  });
}

bool write(files::Newfile& out, const vga::Frame& f, std::string& err, int w, int h) {
  return framepng(f, w, h, err, [&](int pw, int ph, const png_color* plte, int n, auto row) {
    return encode(out.file(), pw, ph, plte, n, row, err) && out.close(err);
  });
}

bool writergb(const char* path, int w, int h, const std::uint32_t* px, std::string& err, files::Mode mode) {
  std::vector<png_byte> row(static_cast<std::size_t>(w) * 3);
  return writepng(path, w, h, nullptr, 0,
                  [&](int y) {
                    for (int x = 0; x < w; ++x) {
                      const std::uint32_t c = px[y * w + x];
                      row[x * 3] = static_cast<png_byte>(c >> 16);
                      row[x * 3 + 1] = static_cast<png_byte>(c >> 8);
                      row[x * 3 + 2] = static_cast<png_byte>(c);
                    }
                    return row.data();
                  },
                  err, mode);
}

}  // namespace snapshot
