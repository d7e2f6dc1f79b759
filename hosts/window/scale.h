// The window host's picture, pure: a frame through its palette, the 4:3 fit
// in a window, and the sharp scale (nearest to an integer multiple, then
// linear to the final size) done in software.
#pragma once
#include <cstdint>
#include <vector>

#include "hosts/shared/screen/fit.h"
#include "machine/frame.h"

namespace window {

// The frame through its palette as 0xAARRGGBB pixels, pitch bytes a row.
void convert(const vga::Frame& f, void* out, int pitch);

// The 4:3 rectangle in a window and the sharp scale's integer factors, as
// every host that shows the picture has them.
using picture::Rect;
using picture::fit;
using picture::Factors;
using picture::sharp;

// Where a new window goes in a screen's usable area (the desktop less its
// panels): the largest multiple of 320 x 240 that leaves a tenth of the area
// free, centred; on a screen too small for even 320 x 240, the largest 4:3
// rectangle that fits, so the window is always wholly visible.
Rect place(const Rect& usable);

// The sharp scale done in software, for renderers that have no GPU: along
// one axis, output pixel u takes source pixel a[u], blended with b[u] by
// weight w[u] (0 to 256). It matches nearest-neighbour to k times the source
// followed by linear to the output size. With grid, the source is grid
// pixels across (a multiple of src, each of its pixels repeated): the k-times
// picture is of src's pixels, each drawn from the part of the grid under it.
struct Axis {
  std::vector<int> a, b, w;
};
Axis axis(int src, int k, int out, int grid = 0);
// The same into ax, in the storage it has (nothing allocated once it has
// held an axis as long).
void axis(int src, int k, int out, int grid, Axis& ax);

// A picture of w pixels a row (0xAARRGGBB), sharply scaled to the axes'
// ow x oh pixels of out (pitch bytes a row). Every output pixel worked out
// on its own: the reference for Sharp.
void sharpscale(const std::uint32_t* rgb, int w, const Axis& ax, const Axis& ay, void* out, int pitch);

// The same scale with the same pixels, planned once for a size and run for
// every frame. Each source row is scaled across once; an output row blends
// at most two of those, and rows with the same pair and weight (most of
// them: at 1440 x 1080 only 360 of the 1080 differ) are copied from the one
// before. So a frame costs little more than writing it once.
class Sharp {
 public:
  Sharp() = default;
  Sharp(int w, int h, const Axis& ax, const Axis& ay);
  // Planned anew, as if made so, in the storage it has: once it has been
  // planned for a picture as large, nothing is allocated (the window
  // plans again at every switch between the menu's mode and a display's).
  void plan(int w, int h, const Axis& ax, const Axis& ay);
  int outw() const { return ow_; }
  int outh() const { return static_cast<int>(rows_.size()); }
  // rgb: w x h pixels, w a row; out: outw() x outh(), pitch bytes a row.
  void operator()(const std::uint32_t* rgb, void* out, int pitch);
  // The distinct rows alone, one after another: out holds distinct() rows
  // of outw(), and output row v is row rowof()[v] of them.
  void distinctrows(const std::uint32_t* rgb, void* out, int pitch);
  int distinct() const { return distinct_; }
  const std::vector<int>& rowof() const { return rowof_; }

 private:
  struct Blend {
    int u, a, b, w;  // output pixel u: source pixel a blended with b by weight w of 256
  };
  struct Row {
    int a, b, t;  // source rows a and b, b by weight t of 256 (0: a alone)
    bool again;   // the same as the row before
  };
  int w_ = 0, ow_ = 0;
  struct Run {
    int src, at, n;  // output pixels at to at + n - 1 across are copies of source pixel src
  };
  std::vector<int> from_;  // per output pixel across, the source pixel it copies
  std::vector<Run> runs_;
  std::vector<Blend> blends_;
  std::size_t stride_ = 0;  // of across_
  std::vector<Row> rows_;
  std::vector<int> needed_;           // the source rows any output row uses
  std::vector<std::uint32_t> across_;  // those rows scaled across, stride_ pixels each, by source row
  std::vector<std::uint32_t> blended_;  // a row of two source rows blended
  std::vector<int> rowof_;  // per output row, which distinct row it is
  std::vector<char> used_;  // per source row, whether any output row uses it
  int distinct_ = 0;
  void scaleacross(const std::uint32_t* rgb);
  // output row v, the first of its kind, from its source rows
  const std::uint32_t* distinctrow(std::size_t v);
};

// Draws src (sw x sh pixels 0xAARRGGBB, alpha 0 to 255) k times its size
// over out (pitch bytes a row) with its top left corner at (x, y), clipped
// to ow x oh: each colour channel becomes s + (255 - a) * d / 255 of the
// source's channel s premultiplied by its alpha (s * a / 255) and the
// destination's d. The notice over the picture on the software path.
void overlay(const std::uint32_t* src, int sw, int sh, int k, void* out, int pitch, int x, int y, int ow, int oh);

}  // namespace window
