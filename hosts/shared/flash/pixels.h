// The guard's first stage: every pixel of the screen grid followed as the
// meter follows it, on the colours it actually shows, and kept to at most one
// transition of each kind (general, red) in any fifth of a second.
//
// A change that would complete a transition sooner is shown as the nearest
// colour that completes none: for luminance, the target's own colour made
// lighter or darker until it stays short of the step (its chromaticity kept);
// for red, the target's colour moved, at the same luminance, just below the
// saturated-red edge where the transition needs a saturated end, else just
// short of the step in the red quantity. So the pixel moves with the picture,
// more gently, instead of keeping its old colour. Where that is not enough
// after rounding to 8 bits, the colour goes only part of the way from the one
// shown.
//
// Pixels with the same past share one state (the menu's background is one
// state for 125 000 pixels), so each state and target is decided once a
// frame; a display's pixel is two grid pixels of one state.
#pragma once
#include <cstdint>
#include <vector>

#include "hosts/shared/flash/light.h"
#include "hosts/shared/flash/quantities.h"
#include "hosts/shared/flash/regions.h"
#include "hosts/shared/flash/track.h"
#include "machine/frame.h"

namespace flash {

class Pixels {
 public:
  // A pixel's past: what it shows, its two tracks and when each last
  // completed a transition.
  struct Past {
    std::uint32_t shown = 0xFFFFFFFFu;  // 0xRRGGBB shown last (unseen: 0xFFFFFFFF)
    Light light{};
    Quantities q{};  // the shown colour's, for the regions
    Track<double> lum, red;
    std::uint32_t lumat = 0, redat = 0;  // when the last general and red transitions completed
  };
  // What showing a colour would do to a past at now: the colour to show
  // instead where it would complete a transition too soon, and the
  // transitions that one completes.
  struct Choice {
    std::uint32_t colour = 0;
    Light light{};
    std::int8_t g = 0, r = 0;
  };
  // The first stage's rule for one pixel.
  // Of the colours it may show instead, the nearest to the target as it
  // looks (with nearest false, the first found).
  static Choice choose(const Past& p, std::uint32_t target, const Light& lt, std::uint32_t now, bool nearest = true);
  // Whether showing c (light l) at now completes only transitions p has room for.
  static bool allows(const Past& p, const Light& l, std::uint32_t now, int& g, int& r);
  // A pixel's shares of its change (Regions::limit's, three a pixel, n
  // pixels a quantity) as one key: each in steps of 1/32 taken down (a
  // smaller share is always allowed), 5 bits each, 31 for all of it; a
  // display's pixel one set for both of its grid pixels (twice).
  static std::uint32_t shares(const std::uint16_t* share, std::size_t n, std::size_t i, bool twice);
  // The colour p may show at now going toward colour (quantities cq) as far
  // as the shares of key allow each quantity, and its own rule: part of the
  // way from what it shows, or none of it (c and q may be where colour and
  // cq came from).
  static void blend(const Past& p, std::uint32_t colour, Quantities cq, std::uint32_t key, std::uint32_t now,
                    std::uint32_t unit, Choice& c, Quantities& q);
  // p shows choice c from now on.
  static void show(Past& p, const Choice& c, const Quantities& q, std::uint32_t now);

  void reset(std::uint32_t unit);
  // The frame's targets on the grid, each pixel's colour chosen, into out
  // (gridw x gridh, 0xFFRRGGBB); every pixel that changes named to regions.
  void propose(const vga::Frame& f, std::uint32_t now, std::uint32_t* out, Regions& regions);
  // The regions' shares of each change (Regions::limit, three to a pixel): a
  // pixel allowed less than all of its change goes as much of the way from
  // what it shows as every share allows (and its own rule), in out, and is
  // named to regions again.
  void share(const std::uint16_t* share, std::uint32_t now, std::uint32_t* out, Regions& regions);
  // What out shows is taken as shown from now on.
  void take(std::uint32_t now);
  // Whether every pixel shows its target (none held short).
  bool settled() const { return settled_; }

 private:
  static int redmoves(const Past& p, int rr, const Lin& c, double margin, Lin* out);
  const Quantities& quantities(std::uint32_t c);
  template <class Of>  // Of: the quantities of a colour
  static void blend(const Past& p, std::uint32_t colour, Quantities cq, std::uint32_t key, std::uint32_t now, Of&& of,
                    Choice& c, Quantities& q);
  static constexpr std::uint32_t internedgroups = 8192;
  std::uint32_t newstate(std::uint32_t from);
  static bool same(const Past& a, const Past& b);
  static std::uint64_t hash(const Past& p);
  struct Interned {
    std::uint32_t state = 0, frame = 0;
  };
  std::vector<Interned> interned_;  // this frame's states, by a hash of their pasts

  std::uint32_t unit_ = 1;
  std::vector<std::uint32_t> shown_;  // per pixel, 0xRRGGBB shown (unseen: 0xFFFFFFFF)
  std::vector<std::uint32_t> of_;     // per pixel, its state
  std::vector<Past> states_;
  std::vector<std::uint32_t> refs_, free_;  // pixels naming each state; states named by none

  // A group: the pixels of one state that show one colour next.
  struct Group {
    std::uint32_t state = 0, target = 0;  // the target: what the frame asks (for the memo)
    Choice c;
    Quantities q;
    std::uint32_t pixels = 0;   // how many take it
    std::uint32_t to = 0;       // the state they go to
    std::uint16_t share = 0x7FFF;  // the shares it was given (5 bits each; all 31: whole)
    std::uint32_t parent = 0;   // the group it was shared from (itself where it is one of the frame's)
  };
  std::vector<Group> groups_;  // room for one a pixel, and one more a pixel for shares
  std::uint32_t ngroups_ = 0;
  // The pixels that change, in runs along a row of one group.
  struct Run {
    std::uint32_t i, n, group;
  };
  std::vector<Run> runs_, split_;
  std::uint32_t nruns_ = 0;
  struct Memo {
    std::uint32_t key1 = 0, key2 = 0, group = 0, frame = 0;
  };
  std::vector<Memo> memo_;
  std::uint32_t frame_ = 0;
  Memo& memo(std::uint32_t a, std::uint32_t b);
  std::uint16_t cols_[640] = {};  // the frame's column under each of the grid's
  int colsof_ = 0;
  bool twice_ = false;  // a display's frame: a pixel is two grid pixels
  // The palette as last presented, each entry's light.
  std::uint32_t pal_[256] = {};
  Light lights_[256] = {};
  Quantities palq_[256] = {};
  struct Cached {
    std::uint32_t c = 0xFFFFFFFFu;
    Quantities q{};
  };
  std::vector<Cached> cache_;  // the quantities of recent colours, by a hash of them
  bool settled_ = true;
};

}  // namespace flash
