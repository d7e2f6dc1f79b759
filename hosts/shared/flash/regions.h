// The mean of every region of what is shown, kept below the flash limit.
//
// A pixel that flashes at most twice a second can still take part in a
// region that flashes more: held pixels swing together, pixels spend their
// transitions in step, and the mean of a region moves by a tenth where no
// pixel of it does. So the flash meter also reads the mean of every region
// (a third of the picture's width by a third of its height, at every
// position), in two ways:
// - plain: the region's mean relative luminance, and the red quantity and
//   saturation of its mean colour, followed by the same transition rule as a
//   pixel (flash::general and flash::red);
// - accumulated, as the open-source analyser IRIS reads a frame: a frame's
//   change of the mean (of relative luminance, and of the red quantity where
//   a pixel is saturated red, else 0) counts when a quarter or more of the
//   region's pixels changed; changes of one sign add up over at most a
//   second; a transition when the sum reaches 0.1 (the darker of the two
//   frames' means below 0.8) or 20 for red, unless the sum of the frame
//   before had the same sign and had reached it already.
//
// Regions follows those four readings for every region of the frames it is
// shown, and holds back the changes that would complete a sixth transition
// of a reading in one second: no region then flashes more than twice a
// second by any of them. Holding a pixel back shows its last colour again,
// which never completes a transition of any reading: a region whose pixels
// all keep their colours has an unchanged mean, and an accumulated sum only
// shrinks when nothing is added to it. Sums are kept in fixed point, so each
// decision is exact and the same on every machine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "hosts/shared/flash/flash.h"

namespace flash {

class Regions {
 public:
  // The readings, each with its own budget of transitions a second.
  enum Reading { plainlum, plainred, accumlum, accumred, readings };

  // Follows pictures of w x h pixels, nothing shown yet.
  void reset(int w, int h);
  int width() const { return w_; }
  int height() const { return h_; }

  // Showing next (0x??RRGGBB) at time now (microseconds), after what was
  // shown last: the pixels whose change would make a region complete a
  // sixth transition of one reading within a second take their last colour
  // again in next, and are marked in held (one byte a pixel) when given.
  // Returns how many pixels were held. Each frame's last call is followed by
  // commit; a frame may be asked again, with fewer changes, before it.
  std::size_t limit(std::uint32_t* next, std::uint32_t now, std::uint8_t* held = nullptr);
  // next, as limit left it, is shown from now on.
  void commit(std::uint32_t now);

  // A first picture takes one place of every region's budget for each
  // reading, as a transition would (a recording that loops shows it again
  // straight after its last picture).
  void firsttakesaplace(bool on) { firstplace_ = on; }
  // When the latest region transition was completed (or a first picture
  // taking a place shown); whether there was one.
  bool latest(std::uint32_t& when) const {
    when = latest_;
    return any_;
  }
  // The most rounds of holding one picture needed so far (for the figures).
  int rounds() const { return mostrounds_; }

  static constexpr int most = Past::most;

 private:
  struct Quantities {
    std::int32_t lum, iris, u, s;  // fixed point: 2^16, 2^8, 2^15, 2^15
  };
  struct Budget {
    std::uint32_t t[most] = {};
    std::uint8_t n = 0;
  };
  const Quantities& quantities(std::uint32_t c);
  // The sums of every region; of the regions with a corner in columns x0 to
  // x1 - 1 and rows y0 to y1 - 1 (those that moved marked in moved_).
  void sums();
  void sums(int x0, int x1, int y0, int y1, bool mark);
  // Four regions at a time, from r on (the arrays are padded to a multiple
  // of four, the padding never changing): which of them showing what is
  // asked can change at all, and what it would do to their readings.
  struct Asked;
  int changing(std::size_t r) const;
  void ask(std::size_t r, Asked& a) const;
  // The regions of the lanes in mask asked: their readings' transitions
  // kept, and those their budgets have no room for blocked.
  void asks(std::size_t r, int mask, std::uint32_t now);
  // Whether the transitions found for region r (one byte each) would
  // complete one its budget has no room for; each such is marked in the
  // block maps.
  bool blocks(std::size_t r, std::uint32_t found, std::uint32_t now);
  // What was asked of the regions from r on in mask (those that change) is shown.
  template <bool all>
  void take(std::size_t r, int mask, std::uint32_t now, std::size_t slot);  // slot: the ring's this frame
  std::size_t hold(bool bydirection, std::uint8_t* held);
  static void place(Budget& b, std::uint32_t now);
  void leaving(std::uint32_t now);
  void grow();

  int w_ = 0, h_ = 0, rw_ = 0, rh_ = 0, nx_ = 0, ny_ = 0;
  std::size_t n_ = 0, regions_ = 0, stride_ = 0;  // stride: the regions rounded up to a multiple of four (per region, four more)
  std::int64_t area_ = 0;       // pixels in a region
  std::int32_t quarter_ = 0;    // a quarter of them, rounded up
  double unitl_ = 65536, uniti_ = 256, unitu_ = 32768;  // a pixel's values' fixed-point units
  double meanl_ = 0, meanq_ = 0, darkl_ = 0;  // a region's sums to its means; the darkest a darker mean may be, as a sum
  std::int32_t dark_ = 0;                     // a sum below darkl_ is one below this
  std::int64_t perl_ = 0, perr_ = 0;          // a change of a sum to the ring's units, times 2^32
  bool seen_ = false, firstplace_ = false, any_ = false;
  bool asking_ = false;  // asked since the last commit
  std::uint32_t latest_ = 0;
  int mostrounds_ = 0;
  // Per pixel: what is shown (its colour and quantities) and what is asked.
  std::vector<std::uint32_t> shown_;
  // The values of what is asked (of what is shown, where a pixel keeps its
  // colour); nc, nd: whether its luminance, its red quantity changed.
  std::vector<std::int32_t> nl_, ni_, nu_, ns_, nc_, nd_;
  struct Change {
    std::uint32_t i;
    Quantities was;  // its values as shown
  };
  std::vector<Change> changes_;  // the pixels asked to change this frame: the first changed_
  std::size_t changed_ = 0;
  std::span<const Change> changes() const { return {changes_.data(), changed_}; }
  void keep(const Change& ch, std::uint8_t* held);
  std::uint32_t* next_ = nullptr;
  // Per region: the sums of what is asked, of what was shown, and the state.
  std::vector<std::int32_t> al_, ai_, au_, as_, ac_, ad_;
  std::vector<std::int32_t> lastl_, lasti_, lastu_, lasts_;
  std::vector<std::int32_t> dropl_, dropr_;  // what leaves each accumulated sum this frame
  // The plain readings' tracks (as flash::Track, a field to an array; the
  // luminance's states are never saturated), and the accumulated sums in
  // the ring's units.
  std::vector<float> glo_, ghi_, gext_, rlo_, rhi_, rext_;
  std::vector<std::int32_t> gdir_, rdir_, rsat_;  // rsat: 1 lo, 2 hi, 4 extreme saturated
  std::vector<std::int32_t> accl_, accr_;
  // What asking found: the transitions, a byte a reading; the plain
  // readings' values; the ring's changes; the accumulated sums; whether the
  // mean colour is saturated red (1) and the sums go on with their runs (2, 4).
  std::vector<std::uint32_t> found_;
  std::vector<float> av_, aq_;
  std::vector<std::int32_t> adl_, adr_, aaccl_, aaccr_, abits_;
  std::vector<Budget> budget_;  // a region's readings' budgets, readings a region
  std::vector<std::uint64_t> runl_, runr_;  // the frame each accumulated sum's run began
  // The accumulated readings' window: each frame's change of every region,
  // for the frames of the last second.
  std::vector<std::int16_t> ringl_, ringr_;
  std::vector<std::uint32_t> ringt_;  // each slot's time
  std::uint64_t slots_ = 0, frame_ = 0, oldest_ = 0, leftat_ = 0;
  bool left_ = false;  // the frames leaving the second were taken out for frame leftat_
  // Where regions are held back: per quantity (luminance, red quantity,
  // R - G - B) and direction, one byte a region, and its summed-area table.
  std::vector<std::uint8_t> block_[3][2];
  bool blocked_[3][2] = {};
  std::vector<std::int32_t> cover_[3][2];
  std::vector<std::int32_t> col_;
  std::vector<std::uint8_t> moved_;                    // per region, its sums moved in this round
  std::vector<std::uint32_t> blockedat_, wasblocked_;  // the regions blocked in this round and the one before
  int kx0_ = 0, kx1_ = 0, ky0_ = 0, ky1_ = 0;          // the box of the pixels held in the last round (none: x1 < x0)
  int cx0_ = 0, cx1_ = -1, cy0_ = 0, cy1_ = -1;        // the box of the pixels asked to change (none: x1 < x0)
  struct Cached {
    std::uint32_t c = 0xFFFFFFFFu;
    Quantities q{};
  };
  std::vector<Cached> cache_;
};

}  // namespace flash
