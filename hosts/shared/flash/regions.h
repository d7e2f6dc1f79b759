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
// Regions follows all four readings of every region, of both sizes, on what
// is shown, and says how far each pixel's change may go this frame so that no
// reading completes a transition within a fifth of a second of its last one
// (so at most five in any second). The rule is safe by construction, in one
// pass:
// - A region none of whose readings is within a fifth of a second of a
//   transition may complete one now: nothing is asked of it.
// - For a region whose reading is (it is "cooling"), the sums of the rises
//   and of the falls of its pixels' quantities bound what any share of the
//   changes can do to its sums: if every change under it goes at most a share
//   mu of the way, its sum moves by at most mu times the rises up and mu times
//   the falls down. mu is the largest share that keeps every cooling reading
//   short of its next transition, worked out in closed form.
// - A pixel may go the least of the mu of the regions it lies in. Whatever
//   each pixel then does within its share, every region's sums stay within its
//   bounds, so no cooling reading completes a transition: no round of asking
//   again, and nothing that holding back one pixel does to another region can
//   undo it.
// The accumulated sums are kept in sixteenths of a second: where a window's
// edge falls inside one, the sum is known between two bounds, and a
// transition is counted wherever one is possible, so the count is never below
// the exact one. Sums are exact in fixed point (quantities.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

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

  // Pixel i is to change from showing what has quantities was to what has
  // now. Every pixel that changes is named before limit and commit; the rest
  // keep what they show. Naming a pixel again replaces what it was given.
  void change(std::size_t i, const Quantities& was, const Quantities& now);

  // Whether any region has a reading with no room for a transition at now:
  // only then can limit find anything to hold.
  bool cooling(std::uint32_t now) const { return seen_ && static_cast<std::int32_t>(fulluntil_ - now) > 0; }
  // The share of its change (0 to whole) each pixel may make at now, in
  // share (one a pixel): what keeps every cooling reading of every region
  // short of a transition however each pixel goes within its share. Returns
  // whether any share is less than whole.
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
  // Transitions completed that a region had no room for: 0 unless the rule
  // above is broken (for the tests).
  long overruns() const { return overruns_; }

 private:
  // One region's state. Its sums are in the quantities' units times nothing:
  // a region's sum of a quantity over its pixels.
  struct Accum {                 // an accumulated reading: the run of changes of one sign
    std::int64_t sum = 0;        // the run's changes in the buckets not yet wholly out of the window
    std::uint32_t start = 0;     // when the run began
    std::int8_t sign = 0;        // its sign (0: none yet)
  };
  // The times of a reading's last transitions, oldest first: room for one
  // more while fewer than five came in the last second.
  struct Budget {
    std::uint32_t t[rule::budget] = {};
    std::uint8_t n = 0;
    bool room(std::uint32_t now) const { return n < rule::budget || now - t[0] >= rule::second - slack; }
    void note(std::uint32_t now) {
      if (n < rule::budget) {
        t[n++] = now;
        return;
      }
      for (int k = 1; k < rule::budget; ++k) t[k - 1] = t[k];
      t[rule::budget - 1] = now;
    }
  };
  static constexpr std::uint32_t slack = 1000;  // frames meant to be a second apart may be a millisecond short
  struct State {
    Track<std::int32_t> lum, red;  // the plain readings: mean luminance; the red quantity of the mean colour
    Accum al, ar;                  // the accumulated ones: luminance, IRIS's red quantity
    std::int32_t y = 0, q = 0, i = 0;  // the sums of what is shown: luminance, R - (G + B), IRIS's red
    Budget budget[readings];           // each reading's last transitions
  };
  // A size of region, and what its area makes of the rule's thresholds.
  struct Size {
    int rw = 1, nx = 1;          // width, positions across
    std::size_t first = 0;       // its first region's index
    std::int64_t area = 1;       // pixels
    Steps<std::int32_t> lum{}, red{};  // the plain readings' thresholds on sums
    std::int64_t reachl = 0, reachr = 0;  // the accumulated readings' on a sum of changes
  };
  // The lanes of the sums: the values shown, whether luminance and IRIS's
  // red changed, and how far luminance, R - (G + B) and IRIS's red rise.
  enum Lane { ly, lr, lgb, li, lcy, lci, lpy, lpq, lpi, lanes };

  // What a region allows of its pixels' changes: a share for each of
  // luminance, R - (G + B) and IRIS's red quantity, rising [0] and falling [1].
  struct Mu {
    std::uint16_t y[2] = {whole, whole}, q[2] = {whole, whole}, i[2] = {whole, whole};
    std::uint16_t at(int k) const { return k < 2 ? y[k] : k < 4 ? q[k - 2] : i[k - 4]; }
    bool all() const {
      for (int k = 0; k < 6; ++k)
        if (at(k) != whole) return false;
      return true;
    }
  };
  template <bool asking>
  void pass(std::uint32_t now);
  void rowsums(int y);
  bool ask(const State& g, const Size& s, std::size_t r, const std::uint32_t* sums, std::uint32_t now, Mu& mu) const;
  bool completes(const Accum& a, const std::vector<std::int32_t>& ring, std::size_t r, std::int64_t d, std::int64_t reach,
                 bool dark) const;
  void take(State& g, const Size& s, std::size_t r, const std::uint32_t* sums, std::uint32_t now);
  bool accumulate(Accum& a, std::vector<std::int32_t>& ring, std::size_t r, std::int64_t d, std::int64_t reach,
                  bool dark, std::uint32_t now);
  std::int64_t unsure(const Accum& a, const std::vector<std::int32_t>& ring, std::size_t r) const;
  void buckets(std::uint32_t now);
  void spread(std::uint16_t* share);
  void touched(const std::uint16_t* share);
  void windowmin(const std::uint16_t* in, std::size_t n, std::size_t len, std::size_t k, std::uint16_t* out);

  int w_ = 0, h_ = 0, rh_ = 1, ny_ = 1;
  std::uint32_t unit_ = 1;
  std::vector<Size> sizes_;
  std::size_t count_ = 0;  // regions of every size
  std::vector<State> states_;
  bool seen_ = false, firstplace_ = false, any_ = false;
  std::uint32_t latest_ = 0;
  std::uint32_t fulluntil_ = 0;  // until when some region has no room in a reading
  long overruns_ = 0;

  // Per pixel, the lanes of what it is to show (SoA, one array a lane).
  std::vector<std::uint16_t> py_, pr_, pi_, rise_y_, rise_i_;
  std::vector<std::uint32_t> pgb_, rise_q_;
  std::vector<std::uint8_t> cy_, ci_, cq_;  // whether luminance, IRIS's red, R - (G + B) change
  std::vector<std::uint8_t> dirty_;  // per row: a pixel of it was named since the last commit
  std::vector<std::uint8_t> wasdirty_;  // per row: named before the last commit (its changes to clear)

  // The sums of one row of positions: a column's sum over the region's rows,
  // along the row from the left, and each size's regions' (a lane a row).
  std::vector<std::uint32_t> cols_[lanes], pre_[lanes], sums_[lanes];

  // The accumulated readings' changes by sixteenth of a second, for the
  // buckets of the last second and a little more: ring[bucket % buckets][region].
  static constexpr std::uint32_t bucket = rule::second / 16;
  static constexpr int nbuckets = 20;
  std::vector<std::int32_t> ringl_, ringr_;
  std::uint64_t clock_ = 0;     // the time as a 64-bit count, from the first commit
  std::uint32_t lastnow_ = 0;
  std::uint64_t cur_ = 0;       // the bucket now
  std::uint64_t out_ = 0;       // the first bucket not yet wholly out of the window
  std::uint64_t unsure0_ = 0, unsure1_ = 0;  // the buckets the window's edge may fall in (1 past the last)

  std::vector<Mu> asked_;                       // per region, what its cooling readings allow
  std::vector<std::uint8_t> active_, reached_;  // per region: held to what it allows; holding a pixel given less than whole
  bool anytriggered_ = false;
  std::vector<std::uint16_t> pad_, across_, down_, map_, fwd_, back_;  // spread's rows, made once
};

}  // namespace flash
