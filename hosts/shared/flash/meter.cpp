#include "hosts/shared/flash/meter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "hosts/shared/flash/meter/boxes.h"
#include "hosts/shared/flash/meter/means.h"
#include "hosts/shared/flash/quantities.h"
#include "hosts/shared/screen/dac.h"

namespace flash {

using meter::Box;
using meter::Small;

namespace {

// One kind of transition (general or red), pixel by pixel: a bit for each
// pixel that completed one in each frame of the last second, and how many
// each did.
struct Kind {
  std::vector<std::uint64_t> bits;      // fps rows of words
  std::vector<std::uint32_t> lo, hi;    // per row, the words it has bits in
  std::vector<std::uint16_t> count;     // per pixel, its transitions in the last second
  std::vector<std::uint32_t> pixels;    // by count, how many pixels have it
  int top = 0;                          // no pixel has more
  bool moved = false;                   // a count changed this frame
  // The most any pixel has had, which pixel first had it, and when.
  int most = 0;
  std::size_t mostat = 0;
  long mostframe = -1, frame = 0;

  void reset(std::size_t n, int fps) {
    const std::size_t words = (n + 63) / 64;
    bits.assign(words * static_cast<std::size_t>(fps), 0);
    lo.assign(static_cast<std::size_t>(fps), 0);
    hi.assign(static_cast<std::size_t>(fps), 0);
    count.assign(n, 0);
    pixels.assign(static_cast<std::size_t>(fps) + 1, 0);
    pixels[0] = static_cast<std::uint32_t>(n);
    top = 0;
  }
  // How many pixels have at least c transitions.
  long atleast(int c) const {
    long k = 0;
    for (int i = c; i <= top; ++i) k += pixels[static_cast<std::size_t>(i)];
    return k;
  }
  void up(std::size_t i) {
    const int c = count[i]++;
    --pixels[static_cast<std::size_t>(c)];
    ++pixels[static_cast<std::size_t>(c) + 1];
    top = std::max(top, c + 1);
    if (c + 1 > most) most = c + 1, mostat = i, mostframe = frame;
    moved = true;
  }
  void down(std::size_t i) {
    const int c = count[i]--;
    --pixels[static_cast<std::size_t>(c)];
    ++pixels[static_cast<std::size_t>(c) - 1];
    while (top > 0 && pixels[static_cast<std::size_t>(top)] == 0) --top;
    moved = true;
  }
  // The row of frame t: the transitions of a second ago leave it.
  void age(std::size_t row, std::size_t words) {
    std::uint64_t* b = &bits[row * words];
    for (std::uint32_t w = lo[row]; w < hi[row]; ++w) {
      for (std::uint64_t m = b[w]; m; m &= m - 1) down(w * 64 + static_cast<std::size_t>(__builtin_ctzll(m)));
      b[w] = 0;
    }
    lo[row] = hi[row] = 0;
  }
  void mark(std::size_t row, std::size_t words, std::size_t i) {
    const auto w = static_cast<std::uint32_t>(i / 64);
    bits[row * words + w] |= std::uint64_t{1} << (i % 64);
    if (lo[row] == hi[row]) lo[row] = w, hi[row] = w + 1;
    lo[row] = std::min(lo[row], w);
    hi[row] = std::max(hi[row], w + 1);
    up(i);
  }
};

// A pixel's two tracks: its relative luminance, its red quantity.
struct Tracks {
  Track<double> lum, red;
};
bool operator==(const Track<double>& a, const Track<double>& b) {
  return a.lo == b.lo && a.hi == b.hi && a.extreme == b.extreme && a.dir == b.dir && a.losat == b.losat &&
         a.hisat == b.hisat && a.extremesat == b.extremesat;
}
bool operator==(const Tracks& a, const Tracks& b) { return a.lum == b.lum && a.red == b.red; }

}  // namespace

// Regions of one height, and the two widths either way a fraction of the
// width rounds: their two layers of positions share the column sums.
struct Group {
  int rh = 1, rw[2] = {1, 1};
  meter::Columns columns;
  meter::Layer layer[2];
  int layers = 2;  // 1 when both widths are the same
  // The per-pixel reading at these sizes, for each kind: the most flashes
  // over more than a quarter of a region, and the largest share flashing
  // more than three times (marked pixels of the region's area).
  struct Pixels {
    int rate = 0;
    long marked = 0, of = 1;
  } pixels[2];
  long area(int k) const { return static_cast<long>(rw[k]) * rh; }
};

struct Meter::Impl {
  int w, h, fps;
  std::size_t n, words;
  long frame = 0;
  int unit = 1;  // a pixel's fixed-point values: unit for 1
  Kind general, red;
  // Per pixel, its tracks, and whether its past is its left neighbour's: a
  // run of pixels that have shown the same colours since the start (the
  // menu's background, the two halves of a display's pixel on the grid)
  // is followed by the tracks of its first pixel alone.
  std::vector<Tracks> tracks;
  std::vector<std::uint8_t> same;
  std::vector<std::uint32_t> colour;      // per pixel, its colour in the last frame
  std::vector<Small> before, now;         // per pixel, its values in the frame before and in this one
  std::vector<std::uint8_t> marks;        // per pixel, scratch for the per-pixel reading's boxes
  std::vector<std::uint32_t> scratch;
  std::vector<std::uint32_t> src, placed; // scratch for indexed frames: at their size, and placed
  std::vector<Group> groups;              // the limit's sizes, then the small ones if asked for
  Result result;
  // The last colours looked up: frames hold few colours, most of them again and again.
  struct Known {
    std::uint32_t rgb = 0xFFFFFFFF;
    Light l;
    Small v;
  };
  std::vector<Known> known;

  Impl(int w_, int h_, int fps_, const Options& o);
  void add(const std::uint32_t* rgb, Box given);
  const Known& look(std::uint32_t c);
  void pixelshares(Kind& k, int which, Group& g);
  void update();
};

Meter::Impl::Impl(int w_, int h_, int fps_, const Options& o)
    : w(std::max(1, w_)),
      h(std::max(1, h_)),
      fps(std::clamp(fps_ > 0 ? fps_ : 60, 1, 65535)),
      n(static_cast<std::size_t>(w) * static_cast<std::size_t>(h)),
      words((n + 63) / 64) {
  auto group = [&](int rh, int narrow, int wide) {
    Group g;
    g.rh = rh;
    g.rw[0] = narrow;
    g.rw[1] = wide;
    g.layers = narrow == wide ? 1 : 2;
    groups.push_back(std::move(g));
  };
  group(rule::tall(h), rule::narrow(w), rule::wide(w));
  if (o.small) group(std::max(1, (h + 5) / 6), std::max(1, w / 6), std::max(1, (w + 5) / 6));
  // The guard's unit for regions this large (quantities.h): 16 bits a pixel
  // at most, and no region's sum or change of it beyond a 32-bit lane; the
  // same values as the guard's, so a region the guard lets make six
  // transitions in a second reads six here.
  unit = static_cast<int>(quantityunit(groups[0].area(1)));
  // The recent frames kept whole: as many as asked, as long as they fit in
  // 64 MiB (8 bytes a frame a position; 4 at least).
  long positions = 0;
  for (const Group& g : groups)
    for (int k = 0; k < g.layers; ++k) positions += static_cast<long>(std::max(0, w - g.rw[k] + 1)) * std::max(0, h - g.rh + 1);
  const long fits = (64L << 20) / 8 / std::max(1L, positions);
  const int recent = static_cast<int>(std::min<long>(o.recent, std::max(4L, fits)));
  for (Group& g : groups) {
    g.columns.reset(w, h, g.rh);
    for (int k = 0; k < g.layers; ++k) g.layer[k].reset(w, h, g.rw[k], g.rh, unit, fps, recent);
  }
  general.reset(n, fps);
  red.reset(n, fps);
  tracks.assign(n, Tracks{});
  same.assign(n, 0);
  colour.assign(n, 0xFFFFFFFF);  // no colour: the first frame changes every pixel
  before.assign(n, Small{});
  now.assign(n, Small{});
  marks.assign(n, 0);
  known.assign(1024, Known{});
  result.smaller = o.small;
}

const Meter::Impl::Known& Meter::Impl::look(std::uint32_t c) {
  Known& k = known[(c * 2654435761u) >> 22];
  if (k.rgb == c) return k;
  const Lin l = lin(c);
  const double u = unit;
  auto fixed = [u](double v) { return static_cast<std::uint16_t>(std::clamp(std::lround(v * u), 0L, static_cast<long>(u))); };
  k.rgb = c;
  k.l = light(c);
  // IRIS's red quantity is the saturated reds' alone (R - G - B > 0 there)
  k.v = Small{fixed(k.l.lum), fixed(l.r), fixed(l.g), fixed(l.b), k.l.sat ? fixed(l.r - l.g - l.b) : std::uint16_t{0}, 0, 0, 0};
  return k;
}

void Meter::Impl::add(const std::uint32_t* rgb, Box given) {
  if (frame == 0) given = {0, 0, w, h};
  given = {std::max(0, given.x0), std::max(0, given.y0), std::min(w, given.x1), std::min(h, given.y1)};
  const std::size_t row = static_cast<std::size_t>(frame % fps);
  general.frame = red.frame = frame;
  general.age(row, words);
  red.age(row, words);
  // Each pixel of the rectangle: its transitions, and its values for the regions.
  constexpr Small values{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0}, flag{0, 0, 0, 0, 0, 1, 1, 0};
  static_assert(meter::lane::lum == 0 && meter::lane::irisred == 4 && meter::lane::lumchanged == 5 &&
                    meter::lane::redchanged == 6,
                "the lanes the flags are shifted from and to");
  Box changed{w, h, 0, 0};
  for (int y = given.y0; y < given.y1; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    // The pixel to the left, as the run it is in has it: its colour, its
    // tracks before and after this frame (before only where the pixel
    // right of it shares its past and may need it), what it completed and
    // its values before and now.
    bool left = given.x0 > 0;
    std::uint32_t leftc = 0;
    Tracks before_;
    const Tracks* after_ = nullptr;
    int leftg = 0, leftr = 0;
    Small leftwas{}, leftnow{};
    if (left) {  // outside the rectangle: unchanged this frame
      const std::size_t i = at + static_cast<std::size_t>(given.x0) - 1;
      std::size_t head = i;
      while (same[head]) --head;
      leftc = colour[i];
      before_ = tracks[head];
      after_ = &tracks[head];
      leftwas = leftnow = now[i] & values;
    }
    int first = -1, last = -1;  // the changed pixels of this row
    for (int x = given.x0; x < given.x1; ++x) {
      const std::size_t i = at + static_cast<std::size_t>(x);
      const std::uint32_t c = rgb[i] & 0xFFFFFF;
      const bool changes = c != colour[i];
      if (same[i] && c == leftc) {
        // Still the same past as the pixel to its left: the same values
        // before and now, and the same transitions.
        before[i] = leftwas;
        now[i] = leftnow;
        if (changes) {
          colour[i] = c;
          if (leftg) general.mark(row, words, i);
          if (leftr) red.mark(row, words, i);
          if (first < 0) first = x;
          last = x;
        }
        continue;
      }
      const Small v = now[i] & values;  // (its flags of a change were the frame before's)
      before[i] = v;
      if (same[i]) {  // leaves the run, with the run's past
        same[i] = 0;
        tracks[i] = before_;
      }
      Tracks& t = tracks[i];
      if (x + 1 < w && same[i + 1]) before_ = t;
      int g = 0, r = 0;
      Small nv = v;
      if (changes) {
        const Known& k = look(c);
        g = flash::general(t.lum, k.l.lum, pixelsteps);
        commit(t.lum, k.l.lum, false, g);
        r = flash::red(t.red, k.l.q, k.l.sat, pixelsteps);
        commit(t.red, k.l.q, k.l.sat, r);
        colour[i] = c;
        if (g) general.mark(row, words, i);
        if (r) red.mark(row, words, i);
        // whether its luminance and IRIS's red quantity changed, 1 or 0 in
        // the flags' lanes: each moved there by a shift of the whole register
        const Small differ = (Small)(k.v != v) & Small{1, 0, 0, 0, 1, 0, 0, 0};
        const Small lumflag = __builtin_shufflevector(differ, Small{}, 8, 8, 8, 8, 8, 0, 1, 2);
        const Small redflag = __builtin_shufflevector(differ, Small{}, 8, 8, 0, 1, 2, 3, 4, 5);
        nv = k.v | ((lumflag | redflag) & flag);
        if (first < 0) first = x;
        last = x;
      }
      now[i] = nv;
      // a pixel whose colour and tracks are now its left neighbour's
      // follows them from now on
      if (left && c == leftc && t == *after_) same[i] = 1;
      after_ = &t;
      left = true;
      leftc = c;
      leftg = g;
      leftr = r;
      leftwas = v;
      leftnow = nv;
    }
    if (first >= 0) {
      changed.x0 = std::min(changed.x0, first);
      changed.x1 = std::max(changed.x1, last + 1);
      changed.y0 = std::min(changed.y0, y);
      changed.y1 = std::max(changed.y1, y + 1);
    }
    // The pixel right of the rectangle does not change: if its left
    // neighbour's past was its own and that neighbour changed, it leaves
    // the run with the past they had.
    if (given.x1 < w && given.x1 > given.x0) {
      const std::size_t i = at + static_cast<std::size_t>(given.x1);
      if (same[i] && leftc != colour[i]) {
        same[i] = 0;
        tracks[i] = before_;
      }
    }
  }
  if (changed.empty()) changed = Box{};
  // The regions' means: the layers a change reaches, through the column
  // sums of the changes.
  for (Group& g : groups) {
    for (int k = 0; k < g.layers; ++k) g.layer[k].begin(frame, changed);
    g.columns.each(before.data(), now.data(), changed, [&](int y, const meter::Cell* prefix) {
      for (int k = 0; k < g.layers; ++k) g.layer[k].row(y, prefix, changed.x0, changed.x1);
    });
  }
  // The per-pixel reading: where no count changed, this second's regions
  // are the last one's.
  for (Kind* k : {&general, &red}) {
    if (!k->moved) continue;
    for (Group& g : groups) pixelshares(*k, k == &general ? 0 : 1, g);
    k->moved = false;
  }
  ++frame;
  update();
}

// This second's worst region of pixels for one kind, at one group's sizes:
// the largest share flashing more than three times, and the most flashes
// over more than a quarter of a region. A box is counted only where the
// pixels that flash that much could make it worse than the worst so far.
void Meter::Impl::pixelshares(Kind& k, int which, Group& g) {
  Group::Pixels& out = g.pixels[which];
  const long small = g.area(0);  // the narrower region: the larger share of as many pixels
  long most[2];
  auto count = [&](int at) {  // the most pixels with at least `at` transitions in a region of each width
    for (std::size_t i = 0; i < n; ++i) marks[i] = k.count[i] >= at;
    meter::most(marks.data(), w, h, g.rh, g.rw, most, scratch);
  };
  const long four = k.atleast(8);  // more than three flashes: at least eight transitions
  if (four > 0 && std::min(four, small) * out.of > out.marked * small) {
    count(8);
    for (int j = 0; j < 2; ++j)
      if (most[j] * out.of > out.marked * g.area(j)) out.marked = most[j], out.of = g.area(j);
  }
  for (;;) {
    const int at = 2 * (out.rate + 1);
    if (4 * k.atleast(at) <= small) return;
    count(at);
    if (4 * most[0] <= g.area(0) && 4 * most[1] <= g.area(1)) return;
    ++out.rate;
  }
}

void Meter::Impl::update() {
  result.frames = frame;
  auto single = [&](const Kind& k) {
    const int at = static_cast<int>(k.mostat);
    return Pixel{k.most, at % w, at / w, k.mostframe};
  };
  result.single = {single(general), single(red)};
  for (std::size_t k = 0; k < groups.size(); ++k) {
    const Group& g = groups[k];
    Readings& r = k == 0 ? static_cast<Readings&>(result) : result.small;
    r.general = {g.pixels[0].rate, static_cast<double>(g.pixels[0].marked) / static_cast<double>(g.pixels[0].of)};
    r.red = {g.pixels[1].rate, static_cast<double>(g.pixels[1].marked) / static_cast<double>(g.pixels[1].of)};
    r.iris = Means{};
    r.plain = Means{};
    for (int j = 0; j < g.layers; ++j) g.layer[j].result(r.iris, r.plain);
  }
}

Meter::Meter(int w, int h, int fps) : Meter(w, h, fps, Options{}) {}
Meter::Meter(int w, int h, int fps, const Options& o) : m_(std::make_unique<Impl>(w, h, fps, o)) {}
Meter::Meter(Meter&&) noexcept = default;
Meter& Meter::operator=(Meter&&) noexcept = default;
Meter::~Meter() = default;

void Meter::add(const std::uint32_t* rgb) { m_->add(rgb, {0, 0, m_->w, m_->h}); }

void Meter::add(const std::uint32_t* rgb, const Rect& c) { m_->add(rgb, {c.x, c.y, c.x + c.w, c.y + c.h}); }

void Meter::add(const vga::Frame& f) {
  Impl& m = *m_;
  const std::size_t n = static_cast<std::size_t>(f.w) * static_cast<std::size_t>(f.h);
  m.src.resize(n);
  std::uint32_t pal[256];
  dac::palette(f.pal, pal);
  for (std::size_t i = 0; i < n; ++i) m.src[i] = pal[f.px[i]];
  m.placed.resize(m.n);
  place(m.src.data(), f.w, f.h, m.placed.data(), m.w, m.h);
  add(m.placed.data());
}

void Meter::repeat(long n) {
  Impl& m = *m_;
  if (n <= 0 || m.frame == 0) return;  // nothing added yet: there is no last frame
  const long each = std::min<long>(n, m.fps);
  for (long k = 0; k < each; ++k) m.add(m.colour.data(), Box{});
  m.frame += n - each;
  m.update();
}

const Result& Meter::result() const { return m_->result; }

std::size_t Meter::bytes() const {
  const Impl& m = *m_;
  std::size_t b = 0;
  for (const Kind* k : {&m.general, &m.red})
    b += k->bits.capacity() * 8 + k->count.capacity() * 2 +
         k->pixels.capacity() * 4 + k->lo.capacity() * 8;
  b += m.tracks.capacity() * sizeof(Tracks) + m.same.capacity() + m.colour.capacity() * 4 + (m.before.capacity() + m.now.capacity()) * sizeof(Small) + m.marks.capacity() +
       m.known.capacity() * sizeof(Impl::Known);
  for (const Group& g : m.groups)
    for (int k = 0; k < g.layers; ++k) b += g.layer[k].bytes();
  return b;
}

}  // namespace flash
