#include "hosts/window/scale.h"

#include <algorithm>

#include "hosts/common/dac.h"

namespace window {

void convert(const vga::Frame& f, void* out, int pitch) {
  std::uint32_t pal[256];
  dac::palette(f.pal, pal);
  for (auto& c : pal) c |= 0xFF000000u;
  for (int y = 0; y < f.h; ++y) {
    auto* o = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(out) + y * pitch);
    const std::uint8_t* in = f.px + y * f.w;
    for (int x = 0; x < f.w; ++x) o[x] = pal[in[x]];
  }
}

Axis axis(int src, int k, int out) {
  Axis ax;
  const int mid = src * k;
  for (int u = 0; u < out; ++u) {
    // the centre of output pixel u, in the pixels of the k-times picture
    double m = (u + 0.5) * mid / out - 0.5;
    if (m < 0) m = 0;
    if (m > mid - 1) m = mid - 1;
    const int i0 = static_cast<int>(m), i1 = i0 + 1 < mid ? i0 + 1 : i0;
    const int a = i0 / k, b = i1 / k;
    ax.a.push_back(a);
    ax.b.push_back(b);
    ax.w.push_back(a == b ? 0 : static_cast<int>((m - i0) * 256 + 0.5));
  }
  return ax;
}

namespace {
// x and y blended, y by weight t of 256, each byte apart
std::uint32_t lerp(std::uint32_t x, std::uint32_t y, int t) {
  if (t == 0) return x;
  const std::uint32_t rb = ((x & 0xFF00FF) * static_cast<std::uint32_t>(256 - t) + (y & 0xFF00FF) * static_cast<std::uint32_t>(t)) >> 8;
  const std::uint32_t g = ((x & 0x00FF00) * static_cast<std::uint32_t>(256 - t) + (y & 0x00FF00) * static_cast<std::uint32_t>(t)) >> 8;
  return 0xFF000000u | (rb & 0xFF00FF) | (g & 0x00FF00);
}
}  // namespace

void sharpscale(const std::uint32_t* rgb, int w, const Axis& ax, const Axis& ay, void* out, int pitch) {
  const int ow = static_cast<int>(ax.a.size()), oh = static_cast<int>(ay.a.size());
  for (int v = 0; v < oh; ++v) {
    auto* o = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(out) + v * pitch);
    const std::uint32_t* r0 = rgb + ay.a[v] * w;
    const std::uint32_t* r1 = rgb + ay.b[v] * w;
    const int t = ay.w[v];
    if (t == 0) {
      for (int u = 0; u < ow; ++u) o[u] = lerp(r0[ax.a[u]], r0[ax.b[u]], ax.w[u]);
    } else {
      for (int u = 0; u < ow; ++u)
        o[u] = lerp(lerp(r0[ax.a[u]], r0[ax.b[u]], ax.w[u]), lerp(r1[ax.a[u]], r1[ax.b[u]], ax.w[u]), t);
    }
  }
}

Rect fit(int ww, int wh) {
  if (ww <= 0 || wh <= 0) return {0, 0, 0, 0};
  int w = ww, h = wh;
  if (static_cast<std::int64_t>(ww) * 3 <= static_cast<std::int64_t>(wh) * 4)
    h = static_cast<int>(static_cast<std::int64_t>(ww) * 3 / 4);  // as wide as the window
  else
    w = static_cast<int>(static_cast<std::int64_t>(wh) * 4 / 3);  // as tall as the window
  return {(ww - w) / 2, (wh - h) / 2, w, h};
}

Rect place(const Rect& u) {
  for (int k = 6; k >= 1; --k)
    if (k * 320 <= u.w * 9 / 10 && k * 240 <= u.h * 9 / 10)
      return {u.x + (u.w - k * 320) / 2, u.y + (u.h - k * 240) / 2, k * 320, k * 240};
  const Rect r = fit(u.w, u.h);
  return {u.x + r.x, u.y + r.y, std::max(r.w, 1), std::max(r.h, 1)};
}

Factors sharp(int w, int h, const Rect& t) {
  auto up = [](int want, int have) { return want <= have ? 1 : (want + have - 1) / have; };
  return {up(t.w, w), up(t.h, h)};
}

}  // namespace window
