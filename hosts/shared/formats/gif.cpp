#include "hosts/shared/formats/gif.h"

#include "hosts/shared/flash/limit.h"
#include "hosts/shared/flash/regions.h"

#include <gif_lib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numeric>

#include "hosts/shared/screen/dac.h"

namespace gif {

std::uint8_t aspect(int w, int h) {
  const double par = 4.0 * h / (3.0 * w);
  return static_cast<std::uint8_t>(std::clamp(std::lround(par * 64.0 - 15.0), 1L, 255L));
}

namespace {

constexpr std::uint32_t unseen = 0xFF000000u;  // a canvas pixel no frame has drawn yet
constexpr std::uint32_t same = 0xFFFFFFFFu;    // a pixel of the rectangle that stays as it was

// Colours of one frame, each with how many pixels want it: an open-addressing
// table cleared by a generation stamp, so a frame costs nothing to forget.
class Colours {
 public:
  // most: the pixels of a frame; no frame has more colours than there are
  // 24-bit colours, so the table need be no larger than twice that.
  explicit Colours(std::size_t most) {
    most = std::min<std::size_t>(most, std::size_t{1} << 24);
    std::size_t n = 1024;
    while (n < 2 * most) n <<= 1;
    key_.resize(n);
    gen_.resize(n);
    val_.resize(n);
    mask_ = n - 1;
  }
  void clear() {
    list.clear();
    counts.clear();
    if (++now_ == 0) {  // the stamp wrapped: every slot is stale for real
      std::fill(gen_.begin(), gen_.end(), 0);
      now_ = 1;
    }
    lastkey_ = same;
  }
  // The colour's place in list, added if new.
  std::uint32_t find(std::uint32_t c) {
    if (c == lastkey_) return lastval_;
    std::size_t h = (c * 2654435761u) & mask_;
    while (gen_[h] == now_ && key_[h] != c) h = (h + 1) & mask_;
    if (gen_[h] != now_) {
      gen_[h] = now_;
      key_[h] = c;
      val_[h] = static_cast<std::uint32_t>(list.size());
      list.push_back(c);
      counts.push_back(0);
    }
    lastkey_ = c;
    lastval_ = val_[h];
    return lastval_;
  }
  std::vector<std::uint32_t> list, counts;

 private:
  std::vector<std::uint32_t> key_, gen_, val_;
  std::size_t mask_ = 0;
  std::uint32_t now_ = 0, lastkey_ = same, lastval_ = 0;
};

int output(GifFileType* g, const GifByteType* data, int n) {
  auto* f = static_cast<std::FILE*>(g->UserData);
  if (std::fwrite(data, 1, static_cast<std::size_t>(n), f) != static_cast<std::size_t>(n)) {
    if (errno == 0) errno = EIO;
    return 0;
  }
  return n;
}

}  // namespace

struct Writer::Impl {
  explicit Impl(int w, int h) : colours(static_cast<std::size_t>(w) * h) {}
  GifFileType* gif = nullptr;
  std::FILE* file = nullptr;
  std::vector<std::uint32_t> canvas, next, pix;  // what a viewer shows; the new frame; per pixel its colour's place
  std::vector<std::uint32_t> remap, nearest;  // a frame's colours to table indices; the nearest kept
  std::vector<int> col;
  int colw = -1;
  std::vector<GifByteType> row;
  Colours colours;
  flash::Limit limit;
  flash::Regions regions;            // the mean of every region, kept to the limit too
  std::vector<std::uint32_t> shows;  // what the frame being written shows, pixel by pixel
  std::vector<std::uint16_t> share;  // how much of its change each pixel may make (three quantities a pixel)
  struct Known {
    std::uint32_t c = same;
    flash::Quantities q;
  };
  std::vector<Known> known = std::vector<Known>(4096);  // the regions' quantities of recent colours, by a hash
  const flash::Quantities& quantities(std::uint32_t c) {
    static const flash::Quantities none{};
    if (c == unseen) return none;
    Known& k = known[(c * 2654435761u) >> 20];
    if (k.c != c) k = {c, flash::quantities(c, regions.unit())};
    return k.q;
  }
  bool limited = false;
  std::uint32_t now = 0;  // when the next frame starts, microseconds
  int error = 0;  // errno of a failed write
};

// What the frame being written would show, given its colour table: a
// pixel that stays or waits for a colour keeps the canvas's, one no frame
// drew yet takes the nearest colour kept. The regions may allow some of the
// changes less than all of the way; a recording shows no part-way colours,
// so those pixels are put back to wait (a share of none, always allowed), and
// true is returned so the table is made again without them and asked again.
bool Writer::regionslimit(Impl& m, int x0, int y0, int x1, int y1) {
  const int w = w_;
  for (int y = y0; y <= y1; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * w;
    for (int x = x0; x <= x1; ++x) {
      const std::uint32_t k = m.pix[at + x];
      const std::uint32_t v = k == same ? same : m.remap[k];
      std::uint32_t shows = m.canvas[at + x];
      if (v == same && shows == unseen)
        shows = m.colours.list[m.nearest[k]];
      else if (v != same)
        shows = m.next[at + x];
      m.shows[at + x] = shows;
      m.regions.change(at + x, m.quantities(m.canvas[at + x]), m.quantities(shows));
    }
  }
  if (!m.regions.cooling(m.now) || !m.regions.limit(m.now, m.share.data())) return false;
  const std::size_t n = static_cast<std::size_t>(w_) * h_;
  const std::uint16_t* share = m.share.data();
  bool kept = false;
  for (int y = y0; y <= y1; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * w;
    for (int x = x0; x <= x1; ++x)
      if (std::min({share[at + x], share[n + at + x], share[2 * n + at + x]}) != flash::Regions::whole &&
          m.shows[at + x] != m.canvas[at + x] && m.canvas[at + x] != unseen) {
        m.next[at + x] = m.canvas[at + x];
        ++held_;
        kept = true;
      }
  }
  return kept;
}

Writer::Writer() = default;
Writer::~Writer() { discard(); }

bool Writer::open(const std::string& path, int w, int h, std::string& err) {
  discard();
  if (!out_.open(path, err)) return false;
  if (!start(out_.file(), w, h, err)) {
    out_.discard();
    return false;
  }
  return true;
}

bool Writer::open(std::FILE* f, int w, int h, std::string& err) {
  discard();
  return start(f, w, h, err);
}

bool Writer::start(std::FILE* f, int w, int h, std::string& err) {
  if (w < 1 || w > files::maxside || h < 1 || h > files::maxside) {
    err = "a recording's width and height must each be from 1 to " + std::to_string(files::maxside);
    return false;
  }
  impl_ = std::make_unique<Impl>(w, h);
  impl_->file = f;
  w_ = w;
  h_ = h;
  frames_ = deferred_ = held_ = 0;
  impl_->limited = limit_;
  if (limit_) {
    impl_->limit.reset(w, h);
    impl_->limit.firsttakesaplace(true);
    impl_->regions.reset(w, h);
    impl_->regions.firsttakesaplace(true);
    impl_->shows.assign(static_cast<std::size_t>(w) * h, 0);
    impl_->share.assign(3 * static_cast<std::size_t>(w) * h, flash::Regions::whole);
  }
  int e = 0;
  errno = 0;
  impl_->gif = EGifOpen(f, output, &e);
  if (!impl_->gif) {
    err = why(e);
    impl_.reset();
    return false;
  }
  const std::size_t n = static_cast<std::size_t>(w) * h;
  impl_->canvas.assign(n, unseen);
  impl_->next.resize(n);
  impl_->pix.resize(n);
  impl_->row.resize(static_cast<std::size_t>(w));
  EGifSetGifVersion(impl_->gif, true);
  impl_->gif->AspectByte = aspect(w, h);
  // No global table: every frame brings its own. Then the loop for ever.
  static const GifByteType loop[] = {1, 0, 0};
  if (EGifPutScreenDesc(impl_->gif, w, h, 8, 0, nullptr) == GIF_ERROR ||
      EGifPutExtensionLeader(impl_->gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(impl_->gif, 11, "NETSCAPE2.0") == GIF_ERROR ||
      EGifPutExtensionBlock(impl_->gif, 3, loop) == GIF_ERROR || EGifPutExtensionTrailer(impl_->gif) == GIF_ERROR)
    return fail(err);
  return true;
}

bool Writer::fail(std::string& err) {
  if (impl_ && impl_->gif) {
    err = errno ? std::strerror(errno) : why(impl_->gif->Error);
    int e = 0;
    EGifCloseFile(impl_->gif, &e);
    impl_->gif = nullptr;
  } else if (err.empty()) {
    err = "no recording";
  }
  impl_.reset();
  out_.discard();
  return false;
}

bool Writer::add(const vga::Frame& f, int delay, std::string& err) {
  if (f.w == 0) {
    err = "no screen to record: the start-up video mode is active";
    return false;
  }
  std::uint32_t pal[256];
  dac::palette(f.pal, pal);
  static thread_local std::vector<std::uint32_t> rgb(vga::maxw * vga::maxh);
  for (int i = 0; i < f.w * f.h; ++i) rgb[i] = pal[f.px[i]];
  return add(rgb.data(), f.w, f.h, delay, err);
}

// The rectangle a frame writes, and how its colour table is used: the
// first kept entries are colours, transparent (-1 for none) the index of
// the pixels that stay as they were.
struct Writer::Patch {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int transparent = -1;
  std::size_t kept = 0;
};

bool Writer::add(const std::uint32_t* rgb, int sw, int sh, int delay, std::string& err) {
  if (!impl_ || !impl_->gif) {
    err = "no recording";
    return false;
  }
  if (delay > maxdelay) {
    const int n = delay / maxdelay + (delay % maxdelay != 0);
    for (int i = 0; i < n; ++i)
      if (!add(rgb, sw, sh, delay / n + (i < delay % n), err)) return false;
    return true;
  }
  Impl& m = *impl_;
  delay = std::max(delay, mindelay);
  scale(rgb, sw, sh);
  Patch p = changes();
  // The colours the changed pixels want, as a table; the regions may then
  // keep some of the rectangle's changes back, and it is counted again.
  do {
    table(p, tally(p));
  } while (m.limited && regionslimit(m, p.x0, p.y0, p.x1, p.y1));
  if (!encode(p, delay, err)) return false;
  if (m.limited) m.regions.commit(m.now);
  ++frames_;
  m.now += static_cast<std::uint32_t>(delay) * 10000u;
  return true;
}

// The frame (sw x sh) at the recording's size, by nearest neighbour, into next.
void Writer::scale(const std::uint32_t* rgb, int sw, int sh) {
  Impl& m = *impl_;
  const int w = w_, h = h_;
  if (m.colw != sw) {
    m.col.resize(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x) m.col[x] = static_cast<int>(static_cast<long long>(x) * sw / w);
    m.colw = sw;
  }
  int made = -1;
  for (int y = 0; y < h; ++y) {
    const int sy = static_cast<int>(static_cast<long long>(y) * sh / h);
    std::uint32_t* o = m.next.data() + static_cast<std::size_t>(y) * w;
    if (sy == made) {
      std::memcpy(o, o - w, static_cast<std::size_t>(w) * 4);
      continue;
    }
    const std::uint32_t* s = rgb + static_cast<std::size_t>(sy) * sw;
    for (int x = 0; x < w; ++x) o[x] = s[m.col[x]] & 0xFFFFFFu;
    made = sy;
  }
}

// The rectangle that changed from the canvas to next, once the changes the
// limit refuses are put back to wait, as if not made yet; one pixel at the
// top left corner when nothing changed.
Writer::Patch Writer::changes() {
  Impl& m = *impl_;
  const int w = w_, h = h_;
  int x0 = w, x1 = -1, y0 = h, y1 = -1;
  for (int y = 0; y < h; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * w;
    const std::uint32_t* a = m.canvas.data() + at;
    std::uint32_t* b = m.next.data() + at;
    if (std::memcmp(a, b, static_cast<std::size_t>(w) * 4) == 0) continue;
    if (m.limited) {
      bool changed = false;
      for (int x = 0; x < w; ++x) {
        if (b[x] == a[x]) continue;
        if (a[x] != unseen && !m.limit.allows(at + x, b[x], m.now)) {
          b[x] = a[x];
          ++held_;
        } else {
          changed = true;
        }
      }
      if (!changed) continue;
    }
    int l = 0, r = w - 1;
    while (a[l] == b[l]) ++l;
    while (a[r] == b[r]) --r;
    x0 = std::min(x0, l);
    x1 = std::max(x1, r);
    y0 = std::min(y0, y);
    y1 = y;
  }
  Patch p;
  if (x1 >= 0) p.x0 = x0, p.y0 = y0, p.x1 = x1, p.y1 = y1;  // else nothing changed: one pixel, as it is
  return p;
}

// The colours the rectangle's changed pixels want, counted, each pixel's
// entry in pix (same for one that stays); whether any pixel stays. A
// rectangle with no change left in it (the regions may have kept every one
// back) becomes the one pixel of a frame that changed nothing.
bool Writer::tally(Patch& p) {
  Impl& m = *impl_;
  const int w = w_;
  Colours& cs = m.colours;
  cs.clear();
  bool unchanged = false;
  for (int y = p.y0; y <= p.y1; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * w;
    for (int x = p.x0; x <= p.x1; ++x) {
      const std::uint32_t c = m.next[at + x];
      if (c == m.canvas[at + x]) {
        m.pix[at + x] = same;
        unchanged = true;
      } else {
        const std::uint32_t k = cs.find(c);
        ++cs.counts[k];
        m.pix[at + x] = k;
      }
    }
  }
  if (cs.list.empty()) {
    p.x0 = p.x1 = p.y0 = p.y1 = 0;
    m.pix[0] = cs.find(m.next[0]);
    unchanged = false;
  }
  return unchanged;
}

// The table: up to 255 colours, and the transparent index after them when
// some pixel stays (unchanged). More, and the rectangle whole with its
// unchanged pixels too if that fits 256. Else the 255 most wanted colours,
// and the pixels that want another stay as they are for now.
void Writer::table(Patch& p, bool unchanged) {
  Impl& m = *impl_;
  const int w = w_;
  Colours& cs = m.colours;
  p.transparent = -1;
  p.kept = cs.list.size();
  m.remap.resize(cs.list.size());
  std::iota(m.remap.begin(), m.remap.end(), 0u);
  if (cs.list.size() <= 255) {
    if (unchanged) p.transparent = static_cast<int>(cs.list.size());
    return;
  }
  for (int y = p.y0; y <= p.y1 && cs.list.size() <= 256; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * w;
    for (int x = p.x0; x <= p.x1; ++x)
      if (m.pix[at + x] == same) m.pix[at + x] = cs.find(m.next[at + x]);
  }
  m.remap.resize(cs.list.size());
  std::iota(m.remap.begin(), m.remap.end(), 0u);
  p.kept = cs.list.size();
  if (cs.list.size() > 256) most(p);
}

// More than 256 colours: the 255 most wanted, in the order of how many
// pixels want each; the rest stay as they are, and a pixel no frame has
// drawn yet takes the nearest colour kept for now.
void Writer::most(Patch& p) {
  Impl& m = *impl_;
  const int w = w_;
  Colours& cs = m.colours;
  // The unchanged pixels taken in above go back to staying as they are.
  for (int y = p.y0; y <= p.y1; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * w;
    for (int x = p.x0; x <= p.x1; ++x)
      if (m.next[at + x] == m.canvas[at + x]) m.pix[at + x] = same;
  }
  std::vector<std::uint32_t> order(cs.list.size());
  std::iota(order.begin(), order.end(), 0u);
  std::partial_sort(order.begin(), order.begin() + 255, order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return cs.counts[a] != cs.counts[b] ? cs.counts[a] > cs.counts[b] : a < b;
  });
  std::fill(m.remap.begin(), m.remap.end(), same);
  for (std::uint32_t i = 0; i < 255; ++i) m.remap[order[i]] = i;
  std::vector<std::uint32_t> list(255);
  for (std::uint32_t i = 0; i < 255; ++i) list[i] = cs.list[order[i]];
  // A pixel no frame has drawn yet (the first frame's) cannot stay as
  // it is: it takes the nearest colour kept, and its own in a later frame.
  m.nearest.assign(cs.list.size(), same);
  for (int y = p.y0; y <= p.y1; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * w;
    for (int x = p.x0; x <= p.x1; ++x) {
      const std::uint32_t k = m.pix[at + x];
      if (m.canvas[at + x] != unseen || m.remap[k] != same || m.nearest[k] != same) continue;
      const std::uint32_t c = cs.list[k];
      long best = -1;
      for (std::uint32_t i = 0; i < 255; ++i) {
        const long dr = long(c >> 16) - long(list[i] >> 16), dg = long((c >> 8) & 255) - long((list[i] >> 8) & 255),
                   db = long(c & 255) - long(list[i] & 255);
        const long d = dr * dr + dg * dg + db * db;
        if (best < 0 || d < best) best = d, m.nearest[k] = i;
      }
    }
  }
  cs.list = std::move(list);
  p.kept = 255;
  p.transparent = 255;
}

// The frame into the file: its control block (the delay, the transparent
// index), its rectangle with its table, and its pixels; the canvas and the
// limit follow what it shows.
bool Writer::encode(const Patch& p, int delay, std::string& err) {
  Impl& m = *impl_;
  const int w = w_;
  Colours& cs = m.colours;
  const int rw = p.x1 - p.x0 + 1, rh = p.y1 - p.y0 + 1;
  int bits = 1;
  while ((1u << bits) < p.kept + (p.transparent >= 0 ? 1 : 0)) ++bits;
  GifColorType table[256] = {};
  for (std::size_t i = 0; i < p.kept; ++i)
    table[i] = {static_cast<GifByteType>(cs.list[i] >> 16), static_cast<GifByteType>(cs.list[i] >> 8),
                static_cast<GifByteType>(cs.list[i])};
  ColorMapObject* map = GifMakeMapObject(1 << bits, table);
  if (!map) {
    err = "out of memory";
    return fail(err);
  }
  GraphicsControlBlock gcb{};
  gcb.DisposalMode = DISPOSE_DO_NOT;
  gcb.UserInputFlag = false;
  gcb.DelayTime = delay;
  gcb.TransparentColor = p.transparent >= 0 ? p.transparent : NO_TRANSPARENT_COLOR;
  GifByteType ext[4];
  EGifGCBToExtension(&gcb, ext);
  errno = 0;
  bool ok = EGifPutExtension(m.gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) != GIF_ERROR &&
            EGifPutImageDesc(m.gif, p.x0, p.y0, rw, rh, false, map) != GIF_ERROR;
  GifFreeMapObject(map);
  for (int y = p.y0; ok && y <= p.y1; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * w;
    for (int x = p.x0; x <= p.x1; ++x) {
      const std::uint32_t k = m.pix[at + x];
      const std::uint32_t v = k == same ? same : m.remap[k];
      if (v == same && m.canvas[at + x] == unseen) {
        m.row[x - p.x0] = static_cast<GifByteType>(m.nearest[k]);
        m.canvas[at + x] = cs.list[m.nearest[k]];
        if (m.limited) m.limit.show(at + x, m.canvas[at + x], m.now);
        ++deferred_;
      } else if (v == same) {
        m.row[x - p.x0] = static_cast<GifByteType>(p.transparent);
        deferred_ += m.next[at + x] != m.canvas[at + x];
      } else {
        m.row[x - p.x0] = static_cast<GifByteType>(v);
        if (m.limited && m.canvas[at + x] != m.next[at + x]) m.limit.show(at + x, m.next[at + x], m.now);
        m.canvas[at + x] = m.next[at + x];
      }
    }
    ok = EGifPutLine(m.gif, m.row.data(), rw) != GIF_ERROR;
  }
  if (!ok) return fail(err);
  return true;
}

bool Writer::close(std::string& err) {
  if (!impl_ || !impl_->gif) {
    err = "no recording";
    return false;
  }
  // A limited recording comes back to its first frame a second or more
  // after its last transition: the loop then completes no more than the
  // first frame's colours do, and those were counted from the start.
  std::uint32_t latest = 0, region = 0;
  bool any = impl_->limited && impl_->limit.latest(latest);
  if (impl_->limited && impl_->regions.latest(region)) {
    if (!any || static_cast<std::int32_t>(region - latest) > 0) latest = region;
    any = true;
  }
  if (impl_->limited && frames_ > 0 && any) {
    const std::uint32_t since = impl_->now - latest;  // microseconds, modulo 2^32 (71 minutes)
    if (since < 1000000u && !add(impl_->canvas.data(), w_, h_, static_cast<int>((1000000u - since + 9999) / 10000), err))
      return false;
  }
  int e = 0;
  errno = 0;
  const bool ok = EGifCloseFile(impl_->gif, &e) != GIF_ERROR;
  impl_->gif = nullptr;
  if (!ok) {
    err = errno ? std::strerror(errno) : why(e);
    impl_.reset();
    out_.discard();
    return false;
  }
  impl_.reset();
  if (out_.file() && !out_.close(err)) {
    out_.discard();
    return false;
  }
  return true;
}

bool Writer::place(const std::string& path, files::Mode mode, std::string& err) {
  return out_.place(path, mode, err);
}

void Writer::discard() {
  if (impl_ && impl_->gif) {
    int e = 0;
    EGifCloseFile(impl_->gif, &e);
  }
  impl_.reset();
  out_.discard();
}

}  // namespace gif
