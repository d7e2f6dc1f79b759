// The GIF writer in process: the aspect byte, what a frame is written as
// (the changed rectangle, transparency only where an index is free), frames
// that need more colours than a table holds, and a device that is full.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "hosts/shared/formats/gif.h"
#include "tests/gifread.h"
#include "tests/scratch.h"

namespace {

TEST(Gif, TheAspectByteShowsThePicture4By3) {
  struct Case {
    int w, h, want;
  } cases[] = {{320, 200, 38}, {640, 200, 12}, {640, 480, 49}, {1280, 960, 49}, {640, 400, 38}, {256, 256, 70}};
  for (const auto& c : cases) EXPECT_EQ(gif::aspect(c.w, c.h), c.want) << c.w << "x" << c.h;
}

// Frames of w x h pixels 0xRRGGBB, each written for 2 cs, and read back.
Gif roundtrip(const std::vector<std::vector<std::uint32_t>>& frames, int w, int h, long* deferred = nullptr) {
  const Scratch file("gif-test.gif");
  const std::string& path = file.path;
  gif::Writer wr;
  std::string err;
  EXPECT_TRUE(wr.open(path, w, h, err)) << err;
  for (const auto& f : frames) EXPECT_TRUE(wr.add(f.data(), w, h, 2, err)) << err;
  EXPECT_TRUE(wr.close(err)) << err;
  EXPECT_TRUE(wr.place(path, snapshot::Mode::replace, err)) << err;
  if (deferred) *deferred = wr.deferred();
  return readgif(path);
}

std::vector<std::uint32_t> fill(int n, std::uint32_t c) { return std::vector<std::uint32_t>(static_cast<std::size_t>(n), c); }

// Distinct colours 1 to n, one a pixel from pixel `from` on.
std::vector<std::uint32_t> spread(std::vector<std::uint32_t> f, int from, int n) {
  for (int i = 0; i < n; ++i) f[static_cast<std::size_t>(from + i)] = static_cast<std::uint32_t>(i + 1) * 0x000103u;
  return f;
}

TEST(Gif, EachFrameIsItsChangedRectangle) {
  const int w = 40, h = 30;
  auto a = fill(w * h, 0x102030), b = a, c = a;
  b[5 * w + 7] = 0xFF0000;   // one pixel
  b[9 * w + 12] = 0x00FF00;  // and another: a 6 x 5 rectangle
  const Gif g = roundtrip({a, b, b, c}, w, h);
  ASSERT_TRUE(g.ok);
  ASSERT_EQ(g.frames.size(), 4u);
  EXPECT_EQ(g.frames[0].w * g.frames[0].h, w * h);
  EXPECT_EQ(g.frames[1].x, 7);
  EXPECT_EQ(g.frames[1].y, 5);
  EXPECT_EQ(g.frames[1].w, 6);
  EXPECT_EQ(g.frames[1].h, 5);
  EXPECT_GE(g.frames[1].transparent, 0);  // the rest of it stays as it was
  EXPECT_EQ(g.frames[2].w * g.frames[2].h, 1);  // nothing changed: one pixel as it is
  EXPECT_EQ(g.frames[3].w * g.frames[3].h, 6 * 5);
  for (std::size_t k = 0; k < 4; ++k) {
    const auto& want = k == 1 || k == 2 ? b : a;
    EXPECT_EQ(g.frames[k].rgb, want) << k;
  }
}

// A table holds 256 colours. 255 new colours and pixels that stay: the
// 256th index is the transparent one. 256 new colours and no pixel that
// stays: the rectangle whole, no transparency. 256 colours in all, some
// pixels staying: whole too, the staying pixels in their own colours. More
// than that: the 255 most wanted colours, the pixels wanting another keep
// theirs until the next frame, which has room for them.
TEST(Gif, FramesThatNeedEveryColourOfATable) {
  const int w = 32, h = 16;  // 512 pixels
  auto colour = [](int k) { return static_cast<std::uint32_t>(k) * 0x000103u; };
  const auto zero = fill(w * h, 0);
  // from a picture of colour 1 (pixel 0 another) to: pixel 0 in colour 1,
  // pixels 1 to 254 in colours 2 to 255, the last pixel in colour 256, the
  // pixels between staying in colour 1, one of the 256
  auto ones = fill(w * h, colour(1)), among = ones;
  ones[0] = 0xABCDEF;
  for (int i = 1; i <= 254; ++i) among[static_cast<std::size_t>(i)] = colour(i + 1);
  among[static_cast<std::size_t>(w * h - 1)] = colour(256);
  struct Case {
    const char* what;
    std::vector<std::uint32_t> from, next;
    bool transparent;
    bool exact;  // the frame as given, no pixel kept back
  } cases[] = {
      {"255 new colours, pixels staying", zero, spread(zero, 0, 255), true, true},
      {"256 new colours filling their rectangle", zero, spread(zero, 0, 256), false, true},
      {"256 new colours, pixels staying in one of them", ones, among, false, true},
      {"300 new colours", zero, spread(zero, 0, 300), true, false},
  };
  for (const auto& c : cases) {
    long deferred = 0;
    const Gif g = roundtrip({c.from, c.next, c.next}, w, h, &deferred);
    ASSERT_TRUE(g.ok) << c.what;
    ASSERT_EQ(g.frames.size(), 3u);
    const GifFrame& f = g.frames[1];
    EXPECT_EQ(f.transparent >= 0, c.transparent) << c.what;
    EXPECT_LE(f.colours, 256) << c.what;
    EXPECT_EQ(f.rgb == c.next, c.exact) << c.what;
    EXPECT_EQ(deferred > 0, !c.exact) << c.what;
    // a pixel kept back shows what it showed before, never another colour
    for (std::size_t i = 0; i < c.next.size(); ++i)
      ASSERT_TRUE(f.rgb[i] == c.next[i] || f.rgb[i] == c.from[i]) << c.what << i;
    EXPECT_EQ(g.frames[2].rgb, c.next) << c.what << ": complete a frame later";
  }
}

// The first frame has no colours of its own to keep: with more than 256 its
// other pixels take the nearest of the 255 for now, and their own next.
TEST(Gif, AFirstFrameOfTooManyColours) {
  const int w = 32, h = 16;
  std::vector<std::uint32_t> f(static_cast<std::size_t>(w * h));
  for (int i = 0; i < w * h; ++i) f[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(i) * 0x000101u;
  long deferred = 0;
  const Gif g = roundtrip({f, f, f}, w, h, &deferred);
  ASSERT_TRUE(g.ok);
  EXPECT_GT(deferred, 0);
  auto dist = [](std::uint32_t a, std::uint32_t b) {
    long d = 0;
    for (int sh : {0, 8, 16}) {
      const long v = long((a >> sh) & 255) - long((b >> sh) & 255);
      d += v * v;
    }
    return d;
  };
  std::set<std::uint32_t> kept;  // the colours written as they are
  for (std::size_t i = 0; i < f.size(); ++i)
    if (g.frames[0].rgb[i] == f[i]) kept.insert(f[i]);
  EXPECT_EQ(kept.size(), 255u);
  int worse = 0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (g.frames[0].rgb[i] == f[i]) continue;
    EXPECT_EQ(kept.count(g.frames[0].rgb[i]), 1u) << i;
    for (std::uint32_t k : kept) worse += dist(k, f[i]) < dist(g.frames[0].rgb[i], f[i]);
  }
  EXPECT_EQ(worse, 0) << "each pixel in the nearest colour kept";
  // 257 wanted another colour: 255 of them take theirs next, the rest then
  EXPECT_NE(g.frames[1].rgb, f);
  EXPECT_EQ(g.frames[2].rgb, f);
}

// With the limit, a recording flashes at most twice a second in any pixel,
// however fast its frames change: a change that would complete a sixth
// transition in a second waits. Frames that keep to that are written exactly.
TEST(Gif, ALimitedRecordingKeepsToTheGuardsRate) {
  const int w = 30, h = 30;
  struct Case {
    const char* what;
    std::uint32_t on, off;  // the two colours shown by turns
    int every;              // frames of 2 cs each turn lasts
    bool limit, passes, exact;
  } cases[] = {
      {"25 Hz black and white", 0xFFFFFF, 0x000000, 1, false, false, true},
      {"25 Hz black and white, limited", 0xFFFFFF, 0x000000, 1, true, true, false},
      {"25 Hz red and black, limited", 0xFF0000, 0x000000, 1, true, true, false},
      {"6 Hz grey and white, limited", 0xFFFFFF, 0x202020, 4, true, true, false},
      {"2 Hz black and white, limited: exact", 0xFFFFFF, 0x000000, 13, true, true, true},
  };
  for (const auto& c : cases) {
    const Scratch file("gif-limit.gif");
    const std::string& path = file.path;
    gif::Writer wr;
    wr.limit(c.limit);
    std::string err;
    ASSERT_TRUE(wr.open(path, w, h, err)) << err;
    std::vector<std::vector<std::uint32_t>> given;
    for (int k = 0; k < 200; ++k) {  // 4 seconds
      given.push_back(fill(w * h, (k / c.every) % 2 ? c.on : c.off));
      ASSERT_TRUE(wr.add(given.back().data(), w, h, 2, err)) << err;
    }
    ASSERT_TRUE(wr.close(err)) << err;
    ASSERT_TRUE(wr.place(path, snapshot::Mode::replace, err)) << err;
    EXPECT_EQ(wr.held() == 0, c.exact) << c.what;
    flash::Result r;
    ASSERT_TRUE(gif::measure(path, r, err)) << err;
    EXPECT_EQ(r.pass(), c.passes) << c.what << ": general " << r.general.rate << ", red " << r.red.rate;
    if (c.limit) {
      EXPECT_LE(r.general.rate, 2) << c.what;
      EXPECT_LE(r.red.rate, 2) << c.what;
    }
    const Gif g = readgif(path);
    // limited, the last frame is held until its loop is safe: a second
    // after the last transition (the one at 3.9 s here, or sooner)
    ASSERT_EQ(g.frames.size(), given.size() + (c.limit ? 1 : 0)) << c.what;
    bool same = true;
    for (std::size_t k = 0; k < given.size(); ++k) {
      same = same && g.frames[k].rgb == given[k];
      // a pixel held back shows the colour it showed, never a third
      for (std::uint32_t p : g.frames[k].rgb) ASSERT_TRUE(p == c.on || p == c.off) << c.what << k;
    }
    EXPECT_EQ(same, c.exact) << c.what;
    if (c.limit) {
      EXPECT_EQ(g.frames.back().rgb, g.frames[given.size() - 1].rgb) << c.what;
      EXPECT_GE(g.frames.back().delay, 2) << c.what;
      EXPECT_LE(g.frames.back().delay, 100) << c.what;
    }
  }
}

TEST(Gif, AFullDeviceIsAFailureWithItsReason) {
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (!full) GTEST_SKIP() << "no /dev/full";
  gif::Writer wr;
  std::string err;
  std::vector<std::uint32_t> f(320 * 200);
  for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFF;
  bool ok = wr.open(full, 640, 480, err);
  for (int k = 0; ok && k < 4; ++k) ok = wr.add(f.data(), 320, 200, 2, err);
  if (ok) ok = wr.close(err);
  if (ok) ok = std::fflush(full) == 0;
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, "No space left on device");
  std::fclose(full);
}

}  // namespace
