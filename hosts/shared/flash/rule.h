// The flash rule's numbers, in one place. Everything that measures flashing
// (the meter) or keeps it in check (the guard, the recordings' limit) takes
// them from here.
//
// The limit (WCAG 2.x, success criterion 2.3.1): no more than three general
// flashes and no more than three red flashes in any one second over more
// than a quarter of any 10-degree field of view, taken as a region one third
// of the screen's width and height. A flash is a pair of opposing
// transitions.
#pragma once
#include <cstdint>

namespace flash::rule {

// A general transition: a change of relative luminance of at least lumstep
// between a state and the extreme reached since the last transition, the
// darker of the two below darkest.
inline constexpr double lumstep = 0.1;
inline constexpr double darkest = 0.8;

// A red transition: the red quantity, (R - G - B) x redscale of the linear
// channels with negative values taken as 0, changes by more than redstep,
// and one of the two states is a saturated red, R / (R + G + B) >= saturation.
inline constexpr double redscale = 320;
inline constexpr double redstep = 20;
inline constexpr double saturation = 0.8;

// The window the transitions are counted in, in microseconds (the guard's
// and the limit's clocks) or frames (the meter's: as many as a second holds).
inline constexpr std::uint32_t second = 1000000;

// More transitions than this in one second fail: three flashes.
inline constexpr int most = 6;

// IRIS's rule on a region's mean: a frame's change of the mean counts when
// at least 1 / quarter of the region's pixels changed.
inline constexpr int quarter = 4;

// What the guard lets through. A pixel completes at most one transition of
// a kind in any fifth of a second, so at most five in any second (two and a
// half flashes), and nothing is held back for longer than a fifth of a
// second for want of room.
inline constexpr int budget = 5;
inline constexpr std::uint32_t spacing = second / budget;
// A region's reading completes at most most (six) transitions in any second,
// and at most one in each sixth of a second of the guard's clock, the same
// sixths for every region: all regions get room again at the same moment,
// so a pixel under many of them is not held by each in turn, and a region
// spends its room across the second instead of at once and then freezing.
inline constexpr std::uint32_t regionslot = second / most;

// A region: a third of the picture's width, either way it rounds (213 and
// 214 of 640), by a third of its height rounded up (67 of 200). A picture
// narrower or shorter than 3 has regions of 1.
inline constexpr int narrow(int w) { return w / 3 > 0 ? w / 3 : 1; }
inline constexpr int wide(int w) { return (w + 2) / 3 > 0 ? (w + 2) / 3 : 1; }
inline constexpr int tall(int h) { return (h + 2) / 3 > 0 ? (h + 2) / 3 : 1; }

}  // namespace flash::rule
