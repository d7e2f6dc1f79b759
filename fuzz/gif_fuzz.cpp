// Any bytes as a GIF for lumivex-flash --gif: read within limits small
// enough for many runs a second, then played and measured, or refused with
// a reason. Played, every frame is drawn within the canvas the reading
// found, and as many frames come as it counted, unless one is found
// damaged, which the play and the meter both say.
#include <cstdint>
#include <string>

#include "hosts/shared/formats/gifread.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  gif::Limits limits;
  limits.bytes = 1u << 20;
  limits.pixels = 1 << 14;
  limits.centiseconds = 3000;
  gif::Reader r;
  std::string err;
  if (!r.open(data, size, err, limits)) {
    if (err.empty()) __builtin_trap();
    return 0;
  }
  const gif::Info& in = r.info();
  if (in.w < in.screenw || in.h < in.screenh || static_cast<long long>(in.w) * in.h > limits.pixels ||
      in.centiseconds > limits.centiseconds || in.fps < 1 || in.fps > 100)
    __builtin_trap();
  long frames = 0;
  const bool played = r.play(
      [&](const std::uint32_t* rgb, int w, int h, const gif::FrameInfo& f) {
        if (w != in.w || h != in.h || f.x < 0 || f.y < 0 || f.x + f.w > w || f.y + f.h > h) __builtin_trap();
        std::uint32_t all = 0;  // every pixel read, for the sanitizers
        for (long i = 0; i < static_cast<long>(w) * h; ++i) all |= rgb[i];
        if (all >> 24) __builtin_trap();
        ++frames;
        return true;
      },
      err);
  // The blocks were checked before, so every frame comes unless an image
  // is found damaged when it is decoded; that stops the play with a reason.
  if (played ? frames != in.frames : (err.empty() || frames >= in.frames)) __builtin_trap();
  flash::Result res;
  std::string why;
  const bool measured = gif::meter(r, res, why);
  if (measured != played || (!measured && why.empty())) __builtin_trap();
  if (measured && res.frames < (in.frames > 0 && in.w * in.h > 0 ? 1 : 0)) __builtin_trap();
  return 0;
}
