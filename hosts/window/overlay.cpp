// What the window draws over the picture, never part of the frame, a
// screenshot or a recording: the notice (and the title's note), the keys
// (F1), the recording's marker and the hint of the start, each in the
// console's font.
#include "hosts/window/video.h"

#include "hosts/window/keys.h"
#include "hosts/window/record.h"
#include "machine/font.h"

namespace window {

void Video::notice(const std::string& text, bool intitle, bool held) {
  notice_ = text;
  note_ = intitle ? text : std::string();
  noteuntil_ = held ? Clock::time_point::max() : Clock::now() + std::chrono::seconds(2);
  if (noticetex_) SDL_DestroyTexture(noticetex_);
  noticetex_ = nullptr;
  noticepx_.clear();
  titled_ = -2;  // the title is set anew at the next tick
  redraw = true;
}

bool Video::noticeimage() {
  if (notice_.empty()) return false;
  if (noticepx_.empty()) {
    // at most 100 columns: a longer notice (a file's whole path) keeps its
    // start and its end, the file's name, with ... between
    constexpr std::size_t most = 100;
    const std::string t =
        notice_.size() <= most ? notice_ : notice_.substr(0, 40) + "..." + notice_.substr(notice_.size() - (most - 43));
    const int cols = static_cast<int>(t.size());
    noticew_ = cols * 8 + 8;
    noticeh_ = 8 + 6;
    noticepx_.assign(static_cast<std::size_t>(noticew_ * noticeh_), 0xB0000000u);
    for (int c = 0; c < cols; ++c) {
      const std::uint8_t* g = font::glyph(static_cast<unsigned char>(t[static_cast<std::size_t>(c)]));
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          if (g[y] & (0x80 >> x)) noticepx_[static_cast<std::size_t>((y + 3) * noticew_ + 4 + c * 8 + x)] = 0xFFFFFFFFu;
    }
  }
  return true;
}

// A whole multiple of the font: a glyph a fortieth of the picture's height
// (one of the screen's text rows is a twenty-fifth), never wider than the
// picture.
void Video::noticeplace(const Rect& r, int& k, int& x, int& y) const {
  k = std::max(1, r.h / 320);
  while (k > 1 && noticew_ * k > r.w - 2 * k * 4) --k;
  x = r.x + 4 * k;
  y = r.y + 4 * k;
}

// The notice in the console's font, white on translucent black, at the
// picture's top left corner, over whatever the picture shows.
void Video::drawnotice(const Rect& r) {
  if (!noticeimage()) return;
  if (!noticetex_) {
    noticetex_ = SDL_CreateTexture(ren_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, noticew_, noticeh_);
    if (!noticetex_) return;
    SDL_UpdateTexture(noticetex_, nullptr, noticepx_.data(), noticew_ * 4);
    SDL_SetTextureBlendMode(noticetex_, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(noticetex_, SDL_ScaleModeNearest);
  }
  int k, x, y;
  noticeplace(r, k, x, y);
  const SDL_Rect dst{x, y, noticew_ * k, noticeh_ * k};
  SDL_RenderCopy(ren_, noticetex_, nullptr, &dst);
}

namespace {

// Lines of text in the console's font, white on translucent black, with a
// margin of half a glyph.
void textlayer(std::vector<std::uint32_t>& px, int& w, int& h, const char* text) {
  std::vector<std::string> lines(1);
  for (const char* c = text; *c; ++c) {
    if (*c == '\n') lines.emplace_back();
    else lines.back() += *c;
  }
  if (lines.back().empty()) lines.pop_back();
  std::size_t cols = 0;
  for (const auto& l : lines) cols = std::max(cols, l.size());
  constexpr int line = 10;  // a glyph and two rows between lines
  w = static_cast<int>(cols) * 8 + 8;
  h = static_cast<int>(lines.size()) * line + 6;
  px.assign(static_cast<std::size_t>(w * h), 0xD0000000u);
  for (std::size_t i = 0; i < lines.size(); ++i)
    for (std::size_t c = 0; c < lines[i].size(); ++c) {
      const std::uint8_t* g = font::glyph(static_cast<unsigned char>(lines[i][c]));
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          if (g[y] & (0x80 >> x))
            px[static_cast<std::size_t>((4 + static_cast<int>(i) * line + y) * w + 4 + static_cast<int>(c) * 8 + x)] =
                0xFFFFFFFFu;
    }
}

// The recording's marker: a red disc and REC, on translucent black.
void markerlayer(std::vector<std::uint32_t>& px, int& w, int& h) {
  textlayer(px, w, h, "   REC");
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const int dx = 2 * x - 7, dy = 2 * y - 7;
      if (dx * dx + dy * dy <= 64) px[static_cast<std::size_t>((3 + y) * w + 6 + x)] = 0xFFFF0000u;
    }
}

}  // namespace

int Video::layers(const Rect& r, Layer* shown[nlayers]) {
  int n = 0;
  if (help_) {
    Layer& l = helplayer_;
    if (l.px.empty()) textlayer(l.px, l.w, l.h, helptext);
    // as large as the notice's glyphs, smaller when it would not fit
    l.k = std::max(1, r.h / 320);
    while (l.k > 1 && (l.w * l.k > r.w || l.h * l.k > r.h)) --l.k;
    l.x = r.x + (r.w - l.w * l.k) / 2;
    l.y = r.y + std::max(0, (r.h - l.h * l.k) / 2);
    shown[n++] = &l;
  }
  if (recorder_.active()) {
    Layer& l = marker_;
    if (l.px.empty()) markerlayer(l.px, l.w, l.h);
    l.k = std::max(1, r.h / 320);
    l.x = r.x + r.w - (l.w + 4) * l.k;
    l.y = r.y + 4 * l.k;
    shown[n++] = &l;
  }
  if (hinttime_.count() > 0) {  // the hint of the start, its time counted from the first draw
    if (hintuntil_ == Clock::time_point{}) hintuntil_ = Clock::now() + hinttime_;
    Layer& l = hint_;
    l.k = std::max(1, r.h / 320);
    while (l.k > 1 && l.w * l.k > r.w) --l.k;
    l.x = r.x + (r.w - l.w * l.k) / 2;
    l.y = r.y + std::max(0, r.h - (l.h + 4) * l.k);
    shown[n++] = &l;
  }
  return n;
}

void Video::unhint() {
  if (hinttime_.count() == 0) return;
  hinttime_ = std::chrono::milliseconds(0);
  hintuntil_ = {};
  redraw = whole_ = true;
}

void Video::drawlayer(Layer& l) {
  if (!l.tex) {
    l.tex = SDL_CreateTexture(ren_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, l.w, l.h);
    if (!l.tex) return;
    SDL_UpdateTexture(l.tex, nullptr, l.px.data(), l.w * 4);
    SDL_SetTextureBlendMode(l.tex, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(l.tex, SDL_ScaleModeNearest);
  }
  const SDL_Rect dst{l.x, l.y, l.w * l.k, l.h * l.k};
  SDL_RenderCopy(ren_, l.tex, nullptr, &dst);
}

void Video::droplayers() {
  for (Layer* l : {&helplayer_, &marker_, &hint_}) {
    if (l->tex) SDL_DestroyTexture(l->tex);
    l->tex = nullptr;
  }
}

void Video::help(bool shown) {
  if (help_ == shown) return;
  help_ = shown;
  redraw = whole_ = true;
}

void Video::hint(const Hint& h) {
  textlayer(hint_.px, hint_.w, hint_.h, h.text.c_str());
  hinttime_ = h.time;
}

}  // namespace window
