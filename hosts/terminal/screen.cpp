#include "hosts/terminal/screen.h"

#include <algorithm>
#include <cstring>

#include "hosts/shared/screen/fit.h"
#include "machine/font.h"
#include "machine/frame.h"

namespace term {

namespace {

constexpr int gridw = 640, gridh = 200;  // the screen grid every host is handed
constexpr std::uint32_t black = 0x000000;
constexpr std::uint32_t boxfg = 0xFFFFFF, boxbg = 0x1C1C6C;
constexpr int perCell = 64;  // the most bytes one cell takes: a cursor move, both colours, a character

// The font's printable characters as 64 bits, row by row, bit 8 r + c for
// the pixel in row r, column c.
struct Glyphs {
  std::uint64_t bits[95];
};
const Glyphs& glyphs() {
  static const Glyphs g = [] {
    Glyphs t{};
    for (int ch = 32; ch < 127; ++ch) {
      const std::uint8_t* rows = font::glyph(static_cast<unsigned char>(ch));
      std::uint64_t v = 0;
      for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
          if (rows[r] >> (7 - c) & 1) v |= std::uint64_t{1} << (8 * r + c);
      t.bits[ch - 32] = v;
    }
    return t;
  }();
  return g;
}

int distance(std::uint32_t p, std::uint32_t q) {
  const int dr = int(p >> 16 & 0xFF) - int(q >> 16 & 0xFF), dg = int(p >> 8 & 0xFF) - int(q >> 8 & 0xFF),
            db = int(p & 0xFF) - int(q & 0xFF);
  return dr * dr + dg * dg + db * db;
}

// The mean colour of the pixels of an 8 x 8 cell of the grid at p that
// the mask's bits (8 r + c) name.
std::uint32_t mean(const std::uint32_t* p, std::uint64_t mask) {
  std::uint32_t r = 0, g = 0, b = 0, n = 0;
  for (int i = 0; i < 64; ++i) {
    if (!(mask >> i & 1)) continue;
    const std::uint32_t v = p[(i >> 3) * gridw + (i & 7)];
    r += v >> 16 & 0xFF;
    g += v >> 8 & 0xFF;
    b += v & 0xFF;
    ++n;
  }
  if (!n) return 0;
  return (r + n / 2) / n << 16 | (g + n / 2) / n << 8 | (b + n / 2) / n;
}

char* number(char* o, std::uint32_t v) {
  char t[10];
  int n = 0;
  do {
    t[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  while (n) *o++ = t[--n];
  return o;
}

char* lit(char* o, const char* s) {
  while (*s) *o++ = *s++;
  return o;
}

}  // namespace

Layout layout(int cols, int rows, bool menu) {
  Layout l;
  const picture::Rect r = picture::fit(cols, 2 * rows);  // half cells are about square
  if (menu && cols >= textcols && rows >= textrows) {
    l.text = true;
    l.x = r.x;
    l.w = r.w;
    l.y = r.y / 2;
    l.h = (r.y + r.h) / 2 - l.y;
    if (l.w < textcols) {
      l.w = textcols;
      l.x = (cols - textcols) / 2;
    }
    if (l.h < textrows) {
      l.h = textrows;
      l.y = (rows - textrows) / 2;
    }
    return l;
  }
  l.x = r.x;
  l.y = r.y;
  l.w = r.w;
  l.h = r.h;
  return l;
}

void Screen::resize(int cols, int rows) {
  cols_ = std::max(cols, 1);
  rows_ = std::max(rows, 1);
  const auto n = static_cast<std::size_t>(cols_) * static_cast<std::size_t>(rows_);
  next_.assign(n, Cell{});
  shown_.assign(n, Cell{});
  last_.assign(n, Cell{});
  limit_.reset(2 * cols_, rows_);
  regions_.reset(cols_, 2 * rows_);
  image_.assign(2 * n, 0);
  was_.assign(2 * n, 0);
  share_.assign(3 * 2 * n, flash::Regions::whole);
  seen_.assign(4096, Known{});
  limited_ = false;
  known_.assign(n, false);
  gx_.assign(static_cast<std::size_t>(cols_), -1);
  gx1_.assign(static_cast<std::size_t>(cols_), -1);
  gy_.assign(static_cast<std::size_t>(2 * rows_), -1);
  gy1_.assign(static_cast<std::size_t>(2 * rows_), -1);
  madefor_ = -1;
  cap_ = n * perCell + static_cast<std::size_t>(rows_) * 16 + 64;
  forget();
}

void Screen::forget() {
  std::fill(known_.begin(), known_.end(), false);
  fgset_ = bgset_ = false;
}

void Screen::draw(const std::uint32_t* grid, int mode, double t) {
  const bool menu = mode == vga::menumode;
  const Layout l = layout(cols_, rows_, menu);
  last_ = next_;
  if (!grid) {
    const Cell none{0, colors_.code(black), colors_.code(black)};
    std::fill(next_.begin(), next_.end(), none);
  } else if (l.text) {
    text(grid, l);
  } else {
    pixels(grid, l);
  }
  if (limits_) limit(t);
}

const flash::Quantities& Screen::quantities(std::uint32_t c) {
  Known& k = seen_[(c * 2654435761u) >> 20];
  if (k.c != c) k = {c, flash::quantities(c, regions_.unit())};
  return k.q;
}

void Screen::limit(double t) {
  // As the guard does it: each colour's own rule first, then the means of
  // the regions of the picture as it would be shown (a cell's colours one
  // above the other), the changes they hold back keeping their colours.
  const auto now = static_cast<std::uint32_t>(t * 1e6);
  settled_ = true;
  // each colour of each cell: its code now and before, its place in the
  // limit (two a cell) and in the picture (a cell's one above the other)
  auto colours = [this](auto&& fn) {
    for (std::size_t i = 0; i < next_.size(); ++i) {
      for (int k = 0; k < 2; ++k)
        fn(k ? next_[i].b : next_[i].a, k ? last_[i].b : last_[i].a, 2 * i + k, (i / cols_ * 2 + k) * cols_ + i % cols_);
      if (next_[i].ch == ' ' && next_[i].a != next_[i].b) next_[i].ch = 0;  // a blank whose halves are held apart
    }
  };
  auto keep = [this](std::uint32_t& code, std::uint32_t before) {
    code = before;
    settled_ = false;
  };
  colours([&](std::uint32_t& code, std::uint32_t before, std::size_t at, std::size_t px) {
    if (limited_ && code != before && !limit_.allows(at, colors_.shows(code), now)) keep(code, before);
    image_[px] = colors_.shows(code);
    regions_.change(px, quantities(was_[px]), quantities(image_[px]));
  });
  // A change the regions allow less than all of is kept back whole (a cell
  // shows no colour part of the way): within what they allow, so no region
  // completes a transition it has no room for.
  const std::size_t px = image_.size();
  const bool share = limited_ && regions_.cooling(now) && regions_.limit(now, share_.data());
  colours([&](std::uint32_t& code, std::uint32_t before, std::size_t at, std::size_t p) {
    if (share && code != before &&
        std::min({share_[p], share_[px + p], share_[2 * px + p]}) != flash::Regions::whole) {
      keep(code, before);
      regions_.change(p, quantities(was_[p]), quantities(was_[p]));
      image_[p] = was_[p];
    }
    if (!limited_ || code != before) limit_.show(at, colors_.shows(code), now);
  });
  regions_.commit(now);
  was_ = image_;
  limited_ = true;
}

void Screen::pixels(const std::uint32_t* grid, const Layout& l) {
  if (madefor_ != 0 || !(at_.x == l.x && at_.y == l.y && at_.w == l.w && at_.h == l.h)) {
    // each pixel of the picture is the mean of the grid's pixels it covers
    // (at least one): so the mean of any part of the picture is the mean
    // of that part of the grid, which the flash guard keeps in bounds
    auto spans = [](std::vector<int>& from, std::vector<int>& to, int n, int offset, int size, int whole) {
      for (int k = 0; k < n; ++k) {
        const int i = k - offset;
        const bool in = i >= 0 && i < size;
        from[static_cast<std::size_t>(k)] = in ? static_cast<int>(1LL * i * whole / size) : -1;
        to[static_cast<std::size_t>(k)] =
            in ? std::max(from[static_cast<std::size_t>(k)] + 1, static_cast<int>(1LL * (i + 1) * whole / size)) : -1;
      }
    };
    spans(gx_, gx1_, cols_, l.x, l.w, gridw);
    spans(gy_, gy1_, 2 * rows_, l.y, l.h, gridh);
    at_ = l;
    madefor_ = 0;
  }
  const std::uint32_t bar = colors_.code(black);
  for (int y = 0; y < rows_; ++y) {
    Cell* row = &next_[static_cast<std::size_t>(y) * cols_];
    for (int x = 0; x < cols_; ++x) row[x] = Cell{0, bar, bar};
    for (int half = 0; half < (halves_ ? 2 : 1); ++half) {
      const int hy = 2 * y + half, r0 = gy_[static_cast<std::size_t>(hy)];
      if (r0 < 0) continue;
      const int r1 = gy1_[static_cast<std::size_t>(hy)];
      std::uint32_t lastrgb = 0xFFFFFFFFu, lastcode = 0;
      for (int x = 0; x < cols_; ++x) {
        const int c0 = gx_[static_cast<std::size_t>(x)];
        if (c0 < 0) continue;
        const int c1 = gx1_[static_cast<std::size_t>(x)];
        std::uint32_t r = 0, g = 0, b = 0;
        for (int gy = r0; gy < r1; ++gy) {
          const std::uint32_t* p = grid + static_cast<std::size_t>(gy) * gridw;
          for (int gx = c0; gx < c1; ++gx) {
            const std::uint32_t v = p[gx];
            r += v >> 16 & 0xFF;
            g += v >> 8 & 0xFF;
            b += v & 0xFF;
          }
        }
        const auto n = static_cast<std::uint32_t>((r1 - r0) * (c1 - c0));
        const std::uint32_t c = (r + n / 2) / n << 16 | (g + n / 2) / n << 8 | (b + n / 2) / n;
        if (c != lastrgb) {
          lastrgb = c;
          lastcode = colors_.code(c);
        }
        (half ? row[x].b : row[x].a) = lastcode;
        if (!halves_) row[x].b = lastcode;
      }
    }
  }
}

Cell Screen::glyph(const std::uint32_t* grid, int tx, int ty) {
  const std::uint32_t* p = grid + static_cast<std::size_t>(ty) * 8 * gridw + static_cast<std::size_t>(tx) * 8;
  auto at = [p](int i) { return p[(i >> 3) * gridw + (i & 7)] & 0xFFFFFFu; };
  // The cell's two colours: its first pixel's, and the one farthest from
  // it. Where the guard is easing pixels from a picture before, there are
  // more, and each pixel goes with the nearer of the two.
  const std::uint32_t a = at(0);
  std::uint32_t b = a;
  int far = 0;
  bool more = false;
  for (int i = 1; i < 64; ++i) {
    const std::uint32_t v = at(i);
    if (v == a || v == b) continue;
    if (b != a) more = true;
    const int d = distance(v, a);
    if (d > far) far = d, b = v;
  }
  if (b == a || (more && far < 3 * 24 * 24)) {  // one colour, or hardly more: a blank in their mean
    const std::uint32_t k = colors_.code(more ? mean(p, ~std::uint64_t{0}) : a);
    return {' ', k, k};
  }
  std::uint64_t mask = 0;  // the pixels in b, or nearer to it
  for (int i = 0; i < 64; ++i) {
    const std::uint32_t v = at(i);
    if (v == b || (more && v != a && distance(v, b) < distance(v, a))) mask |= std::uint64_t{1} << i;
  }
  // the character whose pixels are those in one colour: exactly, else the
  // nearest by a few pixels (what the guard is easing); failing that, the
  // cell is two pixels, as a display's are
  const Glyphs& g = glyphs();
  int best = 0, bestd = 65;
  bool inverse = false;
  for (int i = 1; i < 95 && bestd > 0; ++i) {
    const int d = __builtin_popcountll(g.bits[i] ^ mask), e = __builtin_popcountll(g.bits[i] ^ ~mask);
    if (d < bestd) bestd = d, best = i, inverse = false;
    if (e < bestd) bestd = e, best = i, inverse = true;
  }
  if (bestd > (more ? 6 : 0)) {
    constexpr std::uint64_t upper = 0xFFFFFFFFu;
    return {0, colors_.code(mean(p, upper)), colors_.code(mean(p, ~upper))};
  }
  const std::uint64_t ink = inverse ? ~g.bits[best] : g.bits[best];  // the pixels in b's colour
  const std::uint32_t fg = more ? mean(p, inverse ? ~ink : ink) : (inverse ? a : b);
  const std::uint32_t bg = more ? mean(p, inverse ? ink : ~ink) : (inverse ? b : a);
  return {static_cast<std::uint32_t>(32 + best), colors_.code(fg), colors_.code(bg)};
}

void Screen::text(const std::uint32_t* grid, const Layout& l) {
  madefor_ = 1;
  const std::uint32_t bar = colors_.code(black);
  // the screen's background: its last cell, which the menu never writes
  const std::uint32_t back = colors_.code(grid[static_cast<std::size_t>(gridh - 1) * gridw + gridw - 1] & 0xFFFFFFu);
  for (int y = 0; y < rows_; ++y) {
    Cell* row = &next_[static_cast<std::size_t>(y) * cols_];
    const bool in = y >= l.y && y < l.y + l.h;
    for (int x = 0; x < cols_; ++x) {
      const int tx = x - l.x, ty = y - l.y;
      if (!in || tx < 0 || tx >= l.w)
        row[x] = Cell{' ', bar, bar};
      else if (tx < textcols && ty < textrows)
        row[x] = glyph(grid, tx, ty);
      else
        row[x] = Cell{' ', back, back};
    }
  }
}

void Screen::put(int x, int y, const char* s, int n, std::uint32_t fg, std::uint32_t bg) {
  if (y < 0 || y >= rows_) return;
  for (int i = 0; i < n; ++i) {
    const int cx = x + i;
    if (cx < 0 || cx >= cols_) continue;
    const auto ch = static_cast<unsigned char>(s[i]);
    next_[static_cast<std::size_t>(y) * cols_ + cx] =
        ch > 32 && ch < 127 ? Cell{ch, fg, bg} : Cell{' ', bg, bg};
  }
}

void Screen::box(const char* t) {
  int lines = 0, wide = 0;
  for (const char* p = t; *p;) {
    const char* e = std::strchr(p, '\n');
    const int n = static_cast<int>(e ? e - p : static_cast<long>(std::strlen(p)));
    wide = std::max(wide, n);
    ++lines;
    p = e ? e + 1 : p + n;
  }
  const std::uint32_t fg = colors_.code(boxfg), bg = colors_.code(boxbg);
  const int w = wide + 4, h = lines + 2;
  const int x0 = (cols_ - w) / 2, y0 = (rows_ - h) / 2;
  static constexpr char blanks[] = "                                                                                ";
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; x += 80) put(x0 + x, y0 + y, blanks, std::min(80, w - x), fg, bg);
  }
  int y = y0 + 1;
  for (const char* p = t; *p; ++y) {
    const char* e = std::strchr(p, '\n');
    const int n = static_cast<int>(e ? e - p : static_cast<long>(std::strlen(p)));
    put(x0 + 2, y, p, n, fg, bg);
    p = e ? e + 1 : p + n;
  }
}

void Screen::foot(const char* t) {
  const int n = static_cast<int>(std::strlen(t));
  const std::uint32_t fg = colors_.code(boxfg), bg = colors_.code(boxbg);
  const int x0 = (cols_ - n - 2) / 2;
  put(x0, rows_ - 1, " ", 1, fg, bg);
  put(x0 + 1, rows_ - 1, t, n, fg, bg);
  put(x0 + 1 + n, rows_ - 1, " ", 1, fg, bg);
}

char* Screen::sgr(char* o, const std::uint32_t* fg, const std::uint32_t* bg) {
  o = lit(o, "\x1b[");
  const Depth d = colors_.depth();
  auto one = [&](bool back, std::uint32_t c) {
    if (d == Depth::c24) {
      o = lit(o, back ? "48;2;" : "38;2;");
      o = number(o, c >> 16 & 0xFF);
      *o++ = ';';
      o = number(o, c >> 8 & 0xFF);
      *o++ = ';';
      o = number(o, c & 0xFF);
    } else if (d == Depth::c256) {
      o = lit(o, back ? "48;5;" : "38;5;");
      o = number(o, c);
    } else {
      o = number(o, (c < 8 ? (back ? 40 : 30) : (back ? 100 : 90)) + (c & 7));
    }
  };
  if (fg) one(false, *fg);
  if (fg && bg) *o++ = ';';
  if (bg) one(true, *bg);
  *o++ = 'm';
  return o;
}

std::size_t Screen::bytes(char* out, bool sync) {
  char* o = out;
  bool any = false;
  int cx = -1, cy = -1;  // where the cursor is (-1: not known)
  for (int y = 0; y < rows_; ++y) {
    for (int x = 0; x < cols_; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * cols_ + x;
      const Cell& c = next_[i];
      if (known_[i] && shown_[i] == c) continue;
      if (!any) {
        any = true;
        if (sync) o = lit(o, "\x1b[?2026h");
      }
      if (cy != y || cx < 0 || cx > x) {
        o = lit(o, "\x1b[");
        o = number(o, static_cast<std::uint32_t>(y + 1));
        *o++ = ';';
        o = number(o, static_cast<std::uint32_t>(x + 1));
        *o++ = 'H';
      } else if (cx < x) {
        o = lit(o, "\x1b[");
        if (x - cx > 1) o = number(o, static_cast<std::uint32_t>(x - cx));
        *o++ = 'C';
      }
      // the colours, only those not set already; a cell of one colour is
      // a blank (or, where that colour is the foreground set, a full block)
      const bool plain = c.ch == ' ' || (c.ch == 0 && c.a == c.b);
      const char* glyph = nullptr;
      if (plain) {
        glyph = " ";
        if (!(bgset_ && bg_ == c.a)) {
          if (fgset_ && fg_ == c.a && halves_) {
            glyph = "\xe2\x96\x88";  // the full block, in the foreground set
          } else {
            o = sgr(o, nullptr, &c.a);
            bg_ = c.a;
            bgset_ = true;
          }
        }
      } else {
        std::uint32_t fg = c.a, bg = c.b;
        if (c.ch == 0) glyph = "\xe2\x96\x80";  // the upper half block
        auto differ = [&](std::uint32_t f, std::uint32_t b) { return int(!fgset_ || fg_ != f) + int(!bgset_ || bg_ != b); };
        if (c.ch == 0 && differ(c.b, c.a) < differ(c.a, c.b)) {
          fg = c.b;  // the lower half block: the colours as they are set serve better
          bg = c.a;
          glyph = "\xe2\x96\x84";
        }
        const bool setfg = !fgset_ || fg_ != fg, setbg = !bgset_ || bg_ != bg;
        if (setfg || setbg) o = sgr(o, setfg ? &fg : nullptr, setbg ? &bg : nullptr);
        fg_ = fg;
        bg_ = bg;
        fgset_ = bgset_ = true;
      }
      if (glyph)
        o = lit(o, glyph);
      else
        *o++ = static_cast<char>(c.ch);
      shown_[i] = c;
      known_[i] = true;
      cy = y;
      cx = x + 1 < cols_ ? x + 1 : -1;  // past the last column the cursor waits to wrap
    }
  }
  if (any && sync) o = lit(o, "\x1b[?2026l");
  return static_cast<std::size_t>(o - out);
}

}  // namespace term
