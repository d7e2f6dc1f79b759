// The terminal's colours, pure: how many it takes (24-bit, the 256-colour
// palette, 16), what each of the picture's colours is sent as, and what a
// colour sent shows. The 256 and the 16 are chosen nearest in a perceptual
// space (OKLab), where equal distances look about equally different, so a
// dark blue goes to a dark blue and not to the grey RGB distance would pick.
#pragma once
#include <cstdint>

namespace term {

enum class Depth { c16, c256, c24 };

// From the environment: 24-bit where COLORTERM says truecolor or 24bit, else
// 256 where TERM names a 256-colour terminal (xterm-256color,
// tmux-256color, ...), else 16. Either may be null.
Depth depthof(const char* colorterm, const char* termname);

// --colors: "16", "256", "24bit" (or "truecolor"). False for anything else.
bool parsedepth(const char* s, Depth& d);
const char* depthname(Depth d);

// What colour i of the 256-colour palette shows: 0 to 15 as the PC's own 16
// colours (terminals differ there; these are what 16-colour mode assumes), 16
// to 231 the 6 x 6 x 6 cube, 232 to 255 the grey ramp; 0xRRGGBB.
std::uint32_t xterm(int i);

// The nearest of the palette's 16 to 255 (the ones every terminal shows
// alike), and of the 16, to an 0xRRGGBB colour, in OKLab.
int nearest256(std::uint32_t rgb);
int nearest16(std::uint32_t rgb);

// A colour as the terminal is sent it at one depth: 24-bit the colour
// itself (0xRRGGBB), else its palette index. The 256 and 16 through a cache
// of the colours met lately, made once, so a frame costs a look-up a colour.
class Colors {
 public:
  explicit Colors(Depth d) : depth_(d) {}
  Depth depth() const { return depth_; }
  std::uint32_t code(std::uint32_t rgb) {
    rgb &= 0xFFFFFFu;
    if (depth_ == Depth::c24) return rgb;
    Slot& s = cache_[(rgb * 2654435761u) >> (32 - bits)];
    if (s.rgb != rgb) {
      s.rgb = rgb;
      s.code = static_cast<std::uint32_t>(depth_ == Depth::c256 ? nearest256(rgb) : nearest16(rgb));
    }
    return s.code;
  }
  // What a code shows, 0xRRGGBB.
  std::uint32_t shows(std::uint32_t code) const {
    return depth_ == Depth::c24 ? code : xterm(static_cast<int>(code));
  }

 private:
  static constexpr int bits = 12;
  struct Slot {
    std::uint32_t rgb = 0xFFFFFFFFu, code = 0;
  };
  Depth depth_;
  Slot cache_[1 << bits];
};

}  // namespace term
