// The regions' readings on one frame, for one row of positions of one size:
// the part of the region stage every frame pays for, every region of the
// row at once. Built twice, for any x86-64 processor and for those with
// AVX2 (x86-64-v3), the one to use chosen when the regions are made; both
// give the same bits, as the arithmetic is in integers.
#pragma once
#include <cstddef>
#include <cstdint>

namespace flash::kernel {

// A run's sum and its buckets' are kept within +-ceiling: no one frame's
// change of a region reaches it, and a sum at it is taken as large as may
// be (content made to pile up changes of one sign, a quarter of a region at
// a time, past 32 bits is followed, not counted exactly).
constexpr std::int32_t ceiling = 1 << 30;

// One accumulated reading of the row's regions: each run's sum, the bucket
// it began in and its sign; its changes in this bucket, and in the buckets
// the window's edge may fall in (first, first + 1).
struct Accumulated {
  std::int32_t *sum, *first, *sign, *ring;
  const std::int32_t *edge[2];
  std::int32_t *shown;   // the sums the readings were last given
  std::int32_t reach;    // the step, on a sum of changes
};

struct Row {
  std::size_t count;  // regions, a whole number of eights (those past the row's are scratch)
  std::size_t width;  // a region's: its sums are along[x + width] - along[x]
  // The row's sums added up from the left: luminance, linear red, green and
  // blue together, IRIS's red quantity, and the pixels whose luminance and
  // IRIS's red changed.
  const std::uint32_t *y, *r, *gb, *i, *cy, *ci;
  // The plain readings' tracks: luminance (lo or the extreme after the first
  // transition, hi, the direction), red the same and which of them were
  // saturated (bits 1, 2, 4); the red quantity of the mean colour shown.
  std::int32_t *la, *lb, *ld, *ra, *rb, *rd, *rs, *sq;
  Accumulated lum, red;
  std::int32_t step, dark, redstep, area;  // in the sums' units: the plain readings' thresholds; pixels
  std::int32_t edge, bucket;  // the first bucket the edge may fall in; how many it may (0 to 2); the bucket now
  int edges;
  std::int32_t* done;  // per region, the readings that completed a transition: 1, 2, 4, 8
  unsigned readings = 15;  // those peek works out, as in done (take works out all)
};

// The columns' sums over a window of rows slid down one row (col[x] += in[x]
// - out[x], the two rows' values of a lane), and added up along the row
// (along[x + 1] = along[x] + col[x], along[0] = 0).
struct Ops {
  // What the row shows from now on, followed; the transitions it completes in done.
  void (*take)(const Row& row);
  // The transitions showing it would complete, in done; nothing else written.
  void (*peek)(const Row& row);
  void (*slide8)(std::uint32_t* col, const std::uint8_t* in, const std::uint8_t* out, std::size_t w);
  void (*slide16)(std::uint32_t* col, const std::uint16_t* in, const std::uint16_t* out, std::size_t w);
  void (*slide32)(std::uint32_t* col, const std::uint32_t* in, const std::uint32_t* out, std::size_t w);
  void (*along)(std::uint32_t* along, const std::uint32_t* col, std::size_t w);
};
extern const Ops any, v3;
// The build for this processor, or the one LUMIVEX_FLASH_KERNEL names ("any",
// "v3"), as the tests and the benchmarks ask.
const Ops& best();

}  // namespace flash::kernel
