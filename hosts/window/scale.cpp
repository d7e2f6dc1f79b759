#include "hosts/window/scale.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "hosts/shared/screen/dac.h"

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

Axis axis(int src, int k, int out, int grid) {
  Axis ax;
  axis(src, k, out, grid, ax);
  return ax;
}

void axis(int src, int k, int out, int grid, Axis& ax) {
  ax.a.clear();
  ax.b.clear();
  ax.w.clear();
  const int mid = src * k;
  if (grid <= 0) grid = src;
  for (int u = 0; u < out; ++u) {
    // the centre of output pixel u, in the pixels of the k-times picture
    double m = (u + 0.5) * mid / out - 0.5;
    if (m < 0) m = 0;
    if (m > mid - 1) m = mid - 1;
    const int i0 = static_cast<int>(m), i1 = i0 + 1 < mid ? i0 + 1 : i0;
    const int a = static_cast<int>(static_cast<std::int64_t>(i0) * grid / mid),
              b = static_cast<int>(static_cast<std::int64_t>(i1) * grid / mid);
    ax.a.push_back(a);
    ax.b.push_back(b);
    ax.w.push_back(a == b ? 0 : static_cast<int>((m - i0) * 256 + 0.5));
  }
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

Sharp::Sharp(int w, int h, const Axis& ax, const Axis& ay) { plan(w, h, ax, ay); }

void Sharp::plan(int w, int h, const Axis& ax, const Axis& ay) {
  w_ = w;
  ow_ = static_cast<int>(ax.a.size());
  from_.clear();
  runs_.clear();
  blends_.clear();
  rows_.clear();
  needed_.clear();
  rowof_.clear();
  distinct_ = 0;
  // across: every output pixel a copy of its source pixel, then the blended
  // ones worked out on top
  for (int u = 0; u < ow_; ++u) {
    const auto i = static_cast<std::size_t>(u);
    from_.push_back(ax.a[i]);
    if (ax.w[i] != 0) blends_.push_back({u, ax.a[i], ax.b[i], ax.w[i]});
  }
  used_.assign(static_cast<std::size_t>(h), 0);
  for (std::size_t v = 0; v < ay.a.size(); ++v) {
    Row r{ay.a[v], ay.w[v] ? ay.b[v] : ay.a[v], ay.w[v], false};
    r.again = !rows_.empty() && rows_.back().a == r.a && rows_.back().b == r.b && rows_.back().t == r.t;
    rows_.push_back(r);
    if (!r.again) ++distinct_;
    rowof_.push_back(distinct_ - 1);
    used_[static_cast<std::size_t>(r.a)] = used_[static_cast<std::size_t>(r.b)] = 1;
  }
  for (int y = 0; y < h; ++y)
    if (used_[static_cast<std::size_t>(y)]) needed_.push_back(y);
  // the runs of copies of one source pixel, in order
  for (int u = 0; u < ow_;) {
    int n = 1;
    while (u + n < ow_ && from_[static_cast<std::size_t>(u + n)] == from_[static_cast<std::size_t>(u)]) ++n;
    runs_.push_back({from_[static_cast<std::size_t>(u)], u, n});
    u += n;
  }
  // four pixels of room after each row, for the last run's whole stores
  stride_ = static_cast<std::size_t>(ow_) + 4;
  across_.resize(static_cast<std::size_t>(h) * stride_);
  blended_.resize(stride_);
}

namespace {
// o[u] = lerp(x[u], y[u], t) for 0 < t <= 256: each channel (x s + y t) >> 8
// with s = 256 - t, which never exceeds 16 bits, so SSE2 does it four
// pixels at a time on 16-bit lanes with the same result.
void blendrow(const std::uint32_t* x, const std::uint32_t* y, std::uint32_t t, std::uint32_t* o, std::size_t n) {
  const std::uint32_t s = 256 - t;
  std::size_t u = 0;
#if defined(__SSE2__)
  const __m128i vs = _mm_set1_epi16(static_cast<short>(s)), vt = _mm_set1_epi16(static_cast<short>(t));
  const __m128i zero = _mm_setzero_si128(), alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; u + 4 <= n; u += 4) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + u));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + u));
    const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), vs),
                                                    _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), vt)), 8);
    const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), vs),
                                                    _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), vt)), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + u), _mm_or_si128(_mm_packus_epi16(lo, hi), alpha));
  }
#endif
  for (; u < n; ++u) {
    const std::uint32_t rb = ((x[u] & 0xFF00FFu) * s + (y[u] & 0xFF00FFu) * t) >> 8;
    const std::uint32_t g = ((x[u] & 0x00FF00u) * s + (y[u] & 0x00FF00u) * t) >> 8;
    o[u] = 0xFF000000u | (rb & 0xFF00FFu) | (g & 0x00FF00u);
  }
}
}  // namespace

namespace {
// A row of the output, copied with stores that go past the caches: the
// window's pixels are read next by the display server, not by this thread,
// and a store that does not first read its line in costs half as much.
void streamrow(std::uint32_t* o, const std::uint32_t* x, std::size_t n) {
  std::size_t u = 0;
#if defined(__SSE2__)
  for (; u < n && (reinterpret_cast<std::uintptr_t>(o + u) & 15); ++u) o[u] = x[u];
  for (; u + 4 <= n; u += 4)
    _mm_stream_si128(reinterpret_cast<__m128i*>(o + u), _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + u)));
#endif
  for (; u < n; ++u) o[u] = x[u];
}
}  // namespace

void Sharp::scaleacross(const std::uint32_t* rgb) {
  for (int y : needed_) {
    const std::uint32_t* in = rgb + static_cast<std::size_t>(y) * static_cast<std::size_t>(w_);
    std::uint32_t* o = across_.data() + static_cast<std::size_t>(y) * stride_;
#if defined(__SSE2__)
    // each run as whole stores of four copies, in order, so that what one
    // writes past its end the next overwrites (the last into the room left)
    for (const Run& r : runs_) {
      const __m128i c = _mm_set1_epi32(static_cast<int>(in[r.src]));
      for (int i = 0; i < r.n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(o + r.at + i), c);
    }
#else
    for (const Run& r : runs_)
      for (int i = 0; i < r.n; ++i) o[r.at + i] = in[r.src];
#endif
    for (const Blend& b : blends_) o[b.u] = lerp(in[b.a], in[b.b], b.w);
  }
}

// Output row v, the first of its kind: a source row scaled across, or two
// of them blended where they meet.
const std::uint32_t* Sharp::distinctrow(std::size_t v) {
  const Row& r = rows_[v];
  const std::uint32_t* row = across_.data() + static_cast<std::size_t>(r.a) * stride_;
  if (r.t == 0) return row;
  blendrow(row, across_.data() + static_cast<std::size_t>(r.b) * stride_, static_cast<std::uint32_t>(r.t),
           blended_.data(), static_cast<std::size_t>(ow_));
  return blended_.data();
}

void Sharp::operator()(const std::uint32_t* rgb, void* out, int pitch) {
  scaleacross(rgb);
  // each distinct row made once, and every output row written from it
  auto* base = static_cast<std::uint8_t*>(out);
  const std::uint32_t* last = nullptr;
  for (std::size_t v = 0; v < rows_.size(); ++v) {
    if (!rows_[v].again) last = distinctrow(v);
    streamrow(reinterpret_cast<std::uint32_t*>(base + static_cast<std::ptrdiff_t>(v) * pitch), last,
              static_cast<std::size_t>(ow_));
  }
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

void Sharp::distinctrows(const std::uint32_t* rgb, void* out, int pitch) {
  scaleacross(rgb);
  auto* base = static_cast<std::uint8_t*>(out);
  std::ptrdiff_t j = 0;
  for (std::size_t v = 0; v < rows_.size(); ++v)
    if (!rows_[v].again)
      streamrow(reinterpret_cast<std::uint32_t*>(base + j++ * pitch), distinctrow(v), static_cast<std::size_t>(ow_));
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

void overlay(const std::uint32_t* src, int sw, int sh, int k, void* out, int pitch, int x, int y, int ow, int oh) {
  for (int v = std::max(0, y); v < std::min(oh, y + sh * k); ++v) {
    auto* o = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(out) + static_cast<std::ptrdiff_t>(v) * pitch);
    const std::uint32_t* row = src + static_cast<std::size_t>((v - y) / k) * static_cast<std::size_t>(sw);
    for (int u = std::max(0, x); u < std::min(ow, x + sw * k); ++u) {
      const std::uint32_t s = row[(u - x) / k], d = o[u];
      const std::uint32_t a = s >> 24;
      std::uint32_t c = d & 0xFF000000u;
      for (int sh8 = 0; sh8 < 24; sh8 += 8) {
        const std::uint32_t sc = (s >> sh8 & 0xFF) * a / 255, dc = d >> sh8 & 0xFF;
        c |= (sc + (255 - a) * dc / 255) << sh8;
      }
      o[u] = c;
    }
  }
}

Rect place(const Rect& u) {
  for (int k = 6; k >= 1; --k)
    if (k * 320 <= u.w * 9 / 10 && k * 240 <= u.h * 9 / 10)
      return {u.x + (u.w - k * 320) / 2, u.y + (u.h - k * 240) / 2, k * 320, k * 240};
  const Rect r = fit(u.w, u.h);
  return {u.x + r.x, u.y + r.y, std::max(r.w, 1), std::max(r.h, 1)};
}

}  // namespace window
