// Reads a GIF back for the tests with the reader lumivex-flash uses
// (gif::Reader): the header's size and aspect byte, and every frame as a
// viewer composes it (each drawn over the ones before, its transparent
// pixels showing what was there), with the rectangle it was written as,
// its delay and transparent index.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/shared/formats/gifread.h"

struct GifFrame {
  std::vector<std::uint32_t> rgb;  // the whole picture after this frame, 0xRRGGBB
  int x = 0, y = 0, w = 0, h = 0;  // the rectangle written
  int delay = -1, transparent = -1, disposal = -1, colours = 0;  // -1: no graphic control block
};

struct Gif {
  bool ok = false;
  int w = 0, h = 0, aspect = -1;
  bool loops = false;  // a NETSCAPE2.0 loop extension
  std::vector<GifFrame> frames;
};

inline Gif readgif(const std::string& path) {
  Gif out;
  gif::Reader r;
  std::string err;
  if (!r.open(path, err)) return out;
  out.w = r.info().w;
  out.h = r.info().h;
  out.aspect = r.info().aspect;
  out.loops = r.info().loops;
  const bool played = r.play(
      [&](const std::uint32_t* rgb, int w, int h, const gif::FrameInfo& i) {
        GifFrame f;
        f.rgb.assign(rgb, rgb + static_cast<std::size_t>(w) * h);
        f.x = i.x, f.y = i.y, f.w = i.w, f.h = i.h;
        if (i.control) f.delay = i.delay, f.transparent = i.transparent, f.disposal = i.disposal;
        f.colours = i.colours;
        out.frames.push_back(std::move(f));
        return true;
      },
      err);
  out.ok = played;
  return out;
}
