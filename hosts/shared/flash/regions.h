// The mean of every region of what is shown, kept below the flash limit.
//
// A pixel that flashes at most twice a second can still take part in a
// region that flashes more: pixels spend their transitions in step or out of
// step, and the mean of a region moves by a tenth where no pixel of it does.
// So the meter also reads the mean of every region (a third of the picture's
// width, 213 or 214 of 640, by a third of its height, 67 of 200, at every
// position), four ways:
// - plain: the region's mean relative luminance, and the red quantity and
//   saturation of its mean colour, by the transition rule (track.h);
// - accumulated, as the open-source analyser IRIS reads a frame: a frame's
//   change of the mean (of relative luminance, and of the red quantity where a
//   pixel is a saturated red, else 0) counts when at least a quarter of the
//   region's pixels changed it; changes of one sign add up over at most a
//   second; a transition when the sum reaches 0.1 (the darker of the two
//   frames' means below 0.8) or 20 for red, unless it had reached it the frame
//   before.
//
// Regions follows all four readings of every region of both sizes on what is
// shown, and gives each reading a budget of six transitions in any second,
// at most one in each sixth of a second of the clock (rule::regionslot).
// Where a change would complete a transition that a reading has no room for,
// it says how far each pixel's change may go (its share), safe by
// construction:
// - For a region with no room in a reading, the sums of the rises and of the
//   falls of its pixels' quantities bound what any shares of the changes can
//   do: if every change under it goes at most a share mu of the way, its sum
//   moves at most mu times the rises up and mu times the falls down. Each
//   such region's mu, for each quantity and way, is the largest that keeps
//   its readings short of their next transitions, in closed form.
// - When going all the way would complete a transition that some reading
//   has no room for, every region with a reading without room holds the
//   pixels under it to its mu, and a pixel takes the least of the shares of
//   the regions holding it. Whatever each pixel then does within its shares,
//   a region held keeps within its bounds, and one not held has room in every
//   reading: no reading completes a transition it has no room for.
// The accumulated sums are kept by sixteenth of a second: where the window's
// edge falls inside one, a sum is known between two bounds, and a transition
// is counted wherever one is possible, so the count is never below the exact
// one. Sums are exact in fixed point (quantities.h), and every reading is one
// array a field, worked out for many regions at once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hosts/shared/flash/boxsums.h"
#include "hosts/shared/flash/kernel.h"
#include "hosts/shared/flash/quantities.h"
#include "hosts/shared/flash/rule.h"
#include "hosts/shared/flash/track.h"

namespace flash {

class Regions {
 public:
  enum Reading { plainlum, plainred, irislum, irisred, readings };
  static constexpr std::uint16_t whole = 65535;  // a share of a change: all of it

  // Follows pictures of w x h pixels, nothing shown yet.
  void reset(int w, int h);
  int width() const { return w_; }
  int height() const { return h_; }
  std::uint32_t unit() const { return unit_; }  // of the pixels' quantities

  // Pixel i (and the count - 1 after it) is to change from showing what has
  // quantities was to what has now. Every pixel that changes is named before limit and commit; the rest
  // keep what they show. Naming a pixel again replaces what it was given.
  void change(std::size_t i, std::size_t count, const Quantities& was, const Quantities& now) {
    boxes_.change(i, count, was, now);
  }
  void change(std::size_t i, const Quantities& was, const Quantities& now) { change(i, 1, was, now); }

  // Whether any region has a reading with no room for a transition at now:
  // only then can limit find anything to hold.
  bool cooling(std::uint32_t now) const { return seen_ && static_cast<std::int32_t>(fulluntil_ - now) > 0; }
  // How far each pixel's change may go at now (0 to whole, all of it), in
  // share, three to a pixel: of its luminance, of its R - (G + B) and of its
  // IRIS red quantity, each the way it changes. Returns whether any is less
  // than whole; where it returns false, share is to be taken as all whole
  // and may be left as it was (most frames hold nothing, and are spared
  // writing every pixel's).
  bool limit(std::uint32_t now, std::uint16_t* share);
  // What the pixels were last given is shown from now on.
  void commit(std::uint32_t now);

  // A first picture counts as a transition of every reading (a recording
  // that loops shows it again straight after its last picture).
  void firsttakesaplace(bool on) { firstplace_ = on; }
  // When the latest transition of any region was completed (or a first
  // picture taking a place shown); whether there was one.
  bool latest(std::uint32_t& when) const {
    when = latest_;
    return any_;
  }
  // Transitions completed that a reading had no room for: 0 unless the rule
  // above is broken (for the tests).
  long overruns() const { return overruns_; }

 private:
  static constexpr std::uint32_t slack = 1000;  // frames meant to be a second apart may be a millisecond short
  // The accumulated readings' changes by sixteenth of a second, for the
  // buckets of the last second and a little more.
  static constexpr std::uint32_t bucket = rule::second / 16;
  static constexpr int nbuckets = 20;

  // A size of region, and what its area makes of the rule's thresholds.
  struct Size {
    int rw = 1, nx = 1;      // width, positions across
    std::size_t first = 0;   // its first region's index
    std::size_t stride = 1;  // regions from one row of positions to the next (nx, padded to eights)
    std::int64_t area = 1;   // pixels
    Steps<std::int32_t> steps{};          // the plain readings' thresholds on sums
    std::int32_t reachl = 0, reachr = 0;  // the accumulated readings' on a sum of changes
  };
  // An accumulated reading of every region: the run of changes of one sign.
  struct Accums {
    std::vector<std::int32_t> sum;    // the run's changes in the buckets not wholly out of the window
    std::vector<std::int32_t> first;  // the bucket it began in
    std::vector<std::int32_t> sign;   // its sign (0: none yet)
    std::vector<std::int32_t> shown;  // the region's sum of the quantity as last shown
    std::vector<std::int32_t> ring;   // its changes by bucket: ring[bucket % nbuckets * regions + region]
    void reset(std::size_t n);
  };
  // A reading's budget in every region: the times of its last transitions,
  // oldest first. Room for one more while none came in this sixth of a
  // second (slot, counted from origin) and fewer than six in the last second.
  struct Budgets {
    std::vector<std::uint32_t> t[rule::most];
    std::vector<std::uint8_t> n;
    static std::uint32_t slot(std::uint32_t at, std::uint32_t origin) { return (at - origin) / rule::regionslot; }
    bool room(std::size_t r, std::uint32_t now, std::uint32_t origin) const {
      if (n[r] == 0) return true;
      if (slot(now, origin) == slot(t[n[r] - 1][r], origin)) return false;
      return n[r] < rule::most || now - t[0][r] >= rule::second - slack;
    }
    // Until when r has no room after a transition at now.
    std::uint32_t until(std::size_t r, std::uint32_t now, std::uint32_t origin) const;
    void note(std::size_t r, std::uint32_t now);
  };
  // What a region allows of its pixels' changes: a share for each of
  // luminance, R - (G + B) and IRIS's red quantity, rising [0] and falling [1].
  struct Mu {
    std::uint16_t m[6] = {whole, whole, whole, whole, whole, whole};
    bool all() const {
      for (std::uint16_t v : m)
        if (v != whole) return false;
      return true;
    }
  };

  void first(const Size& s, int y, std::uint32_t now);
  void take(const Size& s, int y, std::uint32_t now);
  void noted(std::size_t r, unsigned done, std::uint32_t now);
  kernel::Row kernelrow(const Size& s, int y);
  bool wouldoverrun(const Size& s, int y, unsigned full, std::uint32_t now);
  std::size_t nextdone(std::size_t x, const Size& s) const;
  void ask(std::size_t r, const Size& s, std::size_t x, std::uint32_t now, Mu& mu) const;
  std::int64_t unsure(const Accums& a, std::size_t r) const;
  void buckets();
  void spread(std::uint16_t* share);
  std::size_t rowof(std::size_t r) const;
  void tick(std::uint32_t now);

  int w_ = 0, h_ = 0, rh_ = 1, ny_ = 1;
  std::uint32_t unit_ = 1;
  std::vector<Size> sizes_;
  std::size_t count_ = 0;  // regions of every size
  bool seen_ = false, firstplace_ = false, any_ = false;
  std::uint32_t latest_ = 0;
  std::uint32_t origin_ = 0;     // the time of the first picture, where the slots are counted from
  std::uint32_t fulluntil_ = 0;  // until when some region has no room in a reading
  long overruns_ = 0;
  std::size_t sweep_ = 0;  // the slice of regions whose old budgets are forgotten next
  Boxes boxes_;
  const kernel::Ops* ops_ = &kernel::any;

  // Per region, one array a field: the plain readings' tracks (lo, or the
  // extreme after the first transition; hi; the direction; for red, whether
  // lo, hi and the extreme were saturated: 1, 2, 4) and the red quantity of
  // the mean colour shown; the accumulated readings; the budgets.
  std::vector<std::int32_t> la_, lb_, ld_, ra_, rb_, rd_, rs_, sq_;
  Accums al_, ar_;
  Budgets budget_[readings];
  std::vector<std::int32_t> done_;  // per region of a row, the readings that completed a transition (a bit each)

  std::uint64_t clock_ = 0;  // the time as a 64-bit count, from the first commit
  std::uint32_t lastnow_ = 0;
  std::uint64_t cur_ = 0;    // the bucket now
  std::uint64_t out_ = 0;    // the first bucket not yet wholly out of the window
  std::uint64_t unsure0_ = 0, unsure1_ = 0;  // the buckets the window's edge may fall in (1 past the last)

  std::vector<Mu> asked_;                 // per region, what its readings with no room allow
  std::vector<std::uint8_t> active_;      // per region: its pixels held to what it allows
  std::vector<std::uint32_t> rowfull_;    // per reading, size and row of positions: until when a region of it has no room
  std::vector<std::uint16_t> pad_, across_, down_, map_, fwd_, back_;  // spread's rows, made once
};

}  // namespace flash
