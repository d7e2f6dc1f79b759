// GIF files byte by byte for the reader's tests: any screen, any frame
// rectangle, delay, disposal, transparency and interlace, including what no
// encoder would write (frames past the screen, empty frames, a file cut
// short). The image data is LZW with literal codes only, cleared before the
// codes would widen, which every decoder reads.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct GifBytesFrame {
  int x = 0, y = 0, w = 0, h = 0;
  int delay = 10;                   // centiseconds
  int disposal = 1;                 // 0 to 3
  int transparent = -1;             // an index, or -1 for none
  bool interlaced = false;          // pixels given in display order all the same
  bool control = true;              // a graphic control block before it
  std::vector<std::uint8_t> px;     // w x h indices, row by row
  std::vector<std::uint32_t> table; // a local colour table (0xRRGGBB), or none
};

inline void gifword(std::string& b, int v) {
  b += static_cast<char>(v & 255);
  b += static_cast<char>((v >> 8) & 255);
}

inline void giftable(std::string& b, const std::vector<std::uint32_t>& t, int bits) {
  for (int i = 0; i < (1 << bits); ++i) {
    const std::uint32_t c = i < static_cast<int>(t.size()) ? t[static_cast<std::size_t>(i)] : 0;
    b += static_cast<char>(c >> 16 & 255);
    b += static_cast<char>(c >> 8 & 255);
    b += static_cast<char>(c & 255);
  }
}

inline int giftablebits(std::size_t n) {
  int bits = 1;
  while ((std::size_t{1} << bits) < n) ++bits;
  return bits;
}

// The image data of indices px (each below 256), in 8-bit literal codes.
inline std::string giflzw(const std::vector<std::uint8_t>& px) {
  const int clear = 256, end = 257, width = 9;
  std::vector<int> codes{clear};
  int since = 0;
  for (std::uint8_t p : px) {
    if (since == 250) codes.push_back(clear), since = 0;  // before the table reaches 512 entries
    codes.push_back(p);
    ++since;
  }
  codes.push_back(end);
  std::string packed;
  std::uint32_t bits = 0;
  int n = 0;
  for (int c : codes) {
    bits |= static_cast<std::uint32_t>(c) << n;
    n += width;
    while (n >= 8) packed += static_cast<char>(bits & 255), bits >>= 8, n -= 8;
  }
  if (n > 0) packed += static_cast<char>(bits & 255);
  std::string out(1, static_cast<char>(8));
  for (std::size_t i = 0; i < packed.size(); i += 255) {
    const std::string block = packed.substr(i, 255);
    out += static_cast<char>(block.size());
    out += block;
  }
  out += '\0';
  return out;
}

// A whole file: screen sw x sh, a global table (black, white, red, green by
// default), a loop extension, the frames, the trailer.
inline std::string gifbytes(int sw, int sh, const std::vector<GifBytesFrame>& frames,
                            const std::vector<std::uint32_t>& global = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00}) {
  std::string b = "GIF89a";
  gifword(b, sw);
  gifword(b, sh);
  const int gbits = giftablebits(global.size());
  b += static_cast<char>(global.empty() ? 0 : 0x80 | (gbits - 1));
  b += '\0';
  b += '\0';
  if (!global.empty()) giftable(b, global, gbits);
  b += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
  for (const auto& f : frames) {
    if (f.control) {
      b += "\x21\xF9\x04";
      b += static_cast<char>(f.disposal << 2 | (f.transparent >= 0 ? 1 : 0));
      gifword(b, f.delay);
      b += static_cast<char>(f.transparent >= 0 ? f.transparent : 0);
      b += '\0';
    }
    b += '\x2C';
    gifword(b, f.x);
    gifword(b, f.y);
    gifword(b, f.w);
    gifword(b, f.h);
    const int lbits = giftablebits(f.table.size());
    b += static_cast<char>((f.table.empty() ? 0 : 0x80 | (lbits - 1)) | (f.interlaced ? 0x40 : 0));
    if (!f.table.empty()) giftable(b, f.table, lbits);
    std::vector<std::uint8_t> order = f.px;
    if (f.interlaced) {  // rows in the file's order: every 8th from 0, from 4, every 4th from 2, every 2nd from 1
      order.clear();
      for (int pass = 0; pass < 4; ++pass) {
        static constexpr int first[] = {0, 4, 2, 1}, every[] = {8, 8, 4, 2};
        for (int y = first[pass]; y < f.h; y += every[pass])
          order.insert(order.end(), f.px.begin() + static_cast<long>(y) * f.w, f.px.begin() + static_cast<long>(y + 1) * f.w);
      }
    }
    b += giflzw(order);
  }
  b += ';';
  return b;
}

// A frame of one index at every pixel.
inline GifBytesFrame gifflat(int x, int y, int w, int h, std::uint8_t index, int delay = 10) {
  GifBytesFrame f;
  f.x = x, f.y = y, f.w = w, f.h = h, f.delay = delay;
  f.px.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), index);
  return f;
}
