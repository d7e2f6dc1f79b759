// Reads a GIF back for the tests with giflib's decoder: the header's size
// and aspect byte, and every frame as a viewer composes it (each drawn over
// the ones before, its transparent pixels showing what was there), with the
// rectangle it was written as, its delay and transparent index.
#pragma once
#include <gif_lib.h>

#include <cstdint>
#include <string>
#include <vector>

struct GifFrame {
  std::vector<std::uint32_t> rgb;  // the whole picture after this frame, 0xRRGGBB
  int x = 0, y = 0, w = 0, h = 0;  // the rectangle written
  int delay = -1, transparent = -1, disposal = -1, colours = 0;
};

struct Gif {
  bool ok = false;
  int w = 0, h = 0, aspect = -1;
  bool loops = false;  // a NETSCAPE2.0 loop extension
  std::vector<GifFrame> frames;
};

inline Gif readgif(const std::string& path) {
  Gif out;
  int e = 0;
  GifFileType* g = DGifOpenFileName(path.c_str(), &e);
  if (!g) return out;
  if (DGifSlurp(g) == GIF_ERROR) {
    DGifCloseFile(g, &e);
    return out;
  }
  out.w = g->SWidth;
  out.h = g->SHeight;
  out.aspect = g->AspectByte;
  std::vector<std::uint32_t> canvas(static_cast<std::size_t>(out.w) * out.h, 0);
  for (int i = 0; i < g->ImageCount; ++i) {
    const SavedImage& im = g->SavedImages[i];
    GifFrame f;
    for (int k = 0; k < im.ExtensionBlockCount; ++k) {
      const ExtensionBlock& b = im.ExtensionBlocks[k];
      if (b.Function == GRAPHICS_EXT_FUNC_CODE && b.ByteCount == 4) {
        f.disposal = (b.Bytes[0] >> 2) & 7;
        f.delay = b.Bytes[1] | b.Bytes[2] << 8;
        f.transparent = (b.Bytes[0] & 1) ? b.Bytes[3] : -1;
      }
      if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
          std::string(reinterpret_cast<const char*>(b.Bytes), 11) == "NETSCAPE2.0")
        out.loops = true;
    }
    const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : g->SColorMap;
    f.x = im.ImageDesc.Left, f.y = im.ImageDesc.Top, f.w = im.ImageDesc.Width, f.h = im.ImageDesc.Height;
    f.colours = map ? map->ColorCount : 0;
    for (int y = 0; y < f.h; ++y)
      for (int x = 0; x < f.w; ++x) {
        const int v = im.RasterBits[y * f.w + x];
        if (v == f.transparent || !map || v >= map->ColorCount) continue;
        const GifColorType& c = map->Colors[v];
        canvas[static_cast<std::size_t>(f.y + y) * out.w + f.x + x] =
            std::uint32_t{c.Red} << 16 | std::uint32_t{c.Green} << 8 | c.Blue;
      }
    f.rgb = canvas;
    out.frames.push_back(std::move(f));
  }
  // giflib keeps the extensions before the first image with the first image;
  // the loop extension may also stand among the trailing blocks.
  for (int k = 0; k < g->ExtensionBlockCount; ++k)
    if (g->ExtensionBlocks[k].Function == APPLICATION_EXT_FUNC_CODE) out.loops = true;
  DGifCloseFile(g, &e);
  out.ok = true;
  return out;
}
