// How the guarded frames look beside the model's: how much is shown exactly,
// how much is visibly off (a CIELAB difference, D65, ΔE76 above 10), the
// longest a pixel was held (showing one colour unchanged while visibly off
// the model: a freeze, as against a picture that moves more gently than the
// model), and the frames with more than a tenth of the picture visibly off.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace present {

struct Looks {
  double exact = 1;       // share of the pixels shown exactly as the model's, over all frames
  double off = 0;         // share of them visibly off
  double held = 0;        // the longest a pixel was held visibly off, seconds
  long offframes = 0;     // frames with more than a tenth of the pixels visibly off
};

// Whether two 0xRRGGBB colours are visibly apart: ΔE76 above 10 in CIELAB
// (D65 white).
bool visiblyoff(std::uint32_t a, std::uint32_t b);

class Look {
 public:
  // Frames of n pixels shown hz times a second.
  Look(std::size_t n, int hz);
  // One frame: what is shown, and the model's (0x??RRGGBB each).
  void add(const std::uint32_t* shown, const std::uint32_t* model);
  Looks looks() const;

 private:
  std::size_t n_;
  int hz_;
  long frames_ = 0;
  std::uint64_t exact_ = 0, off_ = 0;
  std::uint32_t longest_ = 0;
  long offframes_ = 0;
  std::vector<std::uint32_t> last_;  // per pixel, the colour shown in the frame before
  std::vector<std::uint32_t> held_;  // per pixel, the frames in a row it has shown that colour visibly off
};

}  // namespace present
