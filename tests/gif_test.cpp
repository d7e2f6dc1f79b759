// The GIF writer in process: the aspect byte, what a frame is written as
// (the changed rectangle, transparency only where an index is free), frames
// that need more colours than a table holds, and a device that is full.
// The reader: files no encoder would write, what a viewer shows of each,
// and what the meter makes of it.
#include <gtest/gtest.h>

#include <gif_lib.h>
#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "hosts/shared/formats/gif.h"
#include "hosts/shared/formats/gifread.h"
#include "tests/gifbytes.h"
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
  EXPECT_TRUE(wr.place(path, files::Mode::replace, err)) << err;
  if (deferred) *deferred = wr.deferred();
  return readgif(path);
}

std::vector<std::uint32_t> fill(int n, std::uint32_t c) { return std::vector<std::uint32_t>(static_cast<std::size_t>(n), c); }

// Distinct colours 1 to n, one a pixel from pixel `from` on.
std::vector<std::uint32_t> spread(std::vector<std::uint32_t> f, int from, int n) {
  for (int i = 0; i < n; ++i) f[static_cast<std::size_t>(from + i)] = static_cast<std::uint32_t>(i + 1) * 0x000103u;
  return f;
}

// A delay longer than one frame holds is split over frames of the same
// picture, evenly, each within what a frame holds: the file shows the
// picture exactly as long. Shorter ones are one frame, as they are (or the
// shortest a browser plays).
TEST(Gif, ADelayLongerThanAFrameHoldsIsSplit) {
  struct Case {
    int delay;
    std::size_t frames;  // of the picture
    int total;           // centiseconds shown
  } cases[] = {{1, 1, 2},          {2, 1, 2},          {65535, 1, 65535},     {65536, 2, 65536},
               {70000, 2, 70000},  {131070, 2, 131070}, {131071, 3, 131071}, {200000, 4, 200000},
               {300000, 5, 300000}};  // (the reader takes files of an hour at most)
  const int w = 8, h = 6;
  const auto a = fill(w * h, 0x102030), b = fill(w * h, 0x405060);
  for (const auto& c : cases) {
    const Scratch file("gif-delay.gif");
    gif::Writer wr;
    std::string err;
    ASSERT_TRUE(wr.open(file.path, w, h, err)) << err;
    ASSERT_TRUE(wr.add(a.data(), w, h, c.delay, err)) << err;
    ASSERT_TRUE(wr.add(b.data(), w, h, 2, err)) << err;  // then another picture
    ASSERT_TRUE(wr.close(err) && wr.place(file.path, files::Mode::replace, err)) << err;
    const Gif g = readgif(file.path);
    ASSERT_TRUE(g.ok) << c.delay;
    std::size_t frames = 0;
    int total = 0;
    for (const auto& f : g.frames) {
      EXPECT_GE(f.delay, gif::mindelay) << c.delay;
      EXPECT_LE(f.delay, gif::maxdelay) << c.delay;
      if (f.rgb == a) {
        ++frames;
        total += f.delay;
        EXPECT_GE(f.delay, c.delay / static_cast<int>(c.frames)) << c.delay << ": evenly";
      }
    }
    EXPECT_EQ(frames, c.frames) << c.delay;
    EXPECT_EQ(total, c.total) << c.delay;
    EXPECT_EQ(g.frames.back().rgb, b) << c.delay;
  }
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

// A limited recording loops back to its first frame straight after its
// last: the limit holds there too, whatever the recording's length (the
// first colour takes one of a pixel's five places, as a transition would,
// and the last frame is held until a second after the last transition).
// Every length from one frame to over four seconds, for a few pictures.
TEST(Gif, ALimitedRecordingKeepsTheLimitAsItLoopsWhateverItsLength) {
  const int w = 4, h = 4;
  struct Case {
    const char* what;
    std::uint32_t on, off;
    int every;  // frames of 2 cs each turn lasts
  } cases[] = {
      {"black and white every frame", 0xFFFFFF, 0x000000, 1},
      {"red and black every other frame", 0xFF0000, 0x000000, 2},
      {"grey and white every third frame", 0x303030, 0xFFFFFF, 3},
  };
  const Scratch file("gif-loop.gif");
  for (const auto& c : cases) {
    int failed = 0;
    for (int length = 1; length <= 216; ++length) {
      gif::Writer wr;
      wr.limit(true);
      std::string err;
      ASSERT_TRUE(wr.open(file.path, w, h, err)) << err;
      for (int k = 0; k < length; ++k) {
        const auto f = fill(w * h, (k / c.every) % 2 ? c.on : c.off);
        ASSERT_TRUE(wr.add(f.data(), w, h, 2, err)) << err;
      }
      ASSERT_TRUE(wr.close(err)) << err;
      ASSERT_TRUE(wr.place(file.path, files::Mode::replace, err)) << err;
      flash::Result r;
      ASSERT_TRUE(gif::meter(file.path, r, err)) << err;
      const bool ok = r.pass() && r.general.rate <= 2 && r.red.rate <= 2;
      EXPECT_TRUE(ok) << c.what << ", " << length << " frames: general " << r.general.rate << ", red " << r.red.rate
                      << "; region means by IRIS's rule " << r.iris.general.rate() << "/" << r.iris.red.rate();
      failed += !ok;
    }
    EXPECT_EQ(failed, 0) << c.what << ": lengths that flash above the guard's rate";
  }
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
    ASSERT_TRUE(wr.place(path, files::Mode::replace, err)) << err;
    EXPECT_EQ(wr.held() == 0, c.exact) << c.what;
    flash::Result r;
    ASSERT_TRUE(gif::meter(path, r, err)) << err;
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

// Black and white by turns, frames of 10 cs: five flashes a second.
std::vector<GifBytesFrame> flashing(int x, int y, int w, int h, int frames) {
  std::vector<GifBytesFrame> f;
  for (int k = 0; k < frames; ++k) f.push_back(gifflat(x, y, w, h, static_cast<std::uint8_t>(k % 2)));
  return f;
}

// What no encoder writes, each read with the reason it is refused, or
// measured as a viewer would show it.
TEST(GifReader, HostileFilesAreRefusedWithAReasonOrMeasured) {
  // Frames 40 x 30 over a screen of 10 x 10; the part on the screen stays black.
  std::vector<GifBytesFrame> past;
  for (int k = 0; k < 10; ++k) {
    GifBytesFrame f = gifflat(0, 0, 40, 30, static_cast<std::uint8_t>(k % 2));
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) f.px[static_cast<std::size_t>(y * 40 + x)] = 0;
    past.push_back(f);
  }
  std::vector<GifBytesFrame> longplay;  // 40 frames of 655.35 s
  for (int k = 0; k < 40; ++k) longplay.push_back(gifflat(0, 0, 4, 4, static_cast<std::uint8_t>(k % 2), 65535));
  const std::string whole = gifbytes(20, 20, flashing(0, 0, 20, 20, 4));
  GifBytesFrame zerowide = gifflat(0, 0, 0, 4, 1), pastright = gifflat(3, 0, 0, 4, 1);
  zerowide.disposal = pastright.disposal = 2;  // to the background
  GifBytesFrame zeroback = gifflat(0, 0, 0, 4, 1);
  zeroback.disposal = 3;  // to the picture before: its rectangle of no pixels is all it keeps
  std::vector<GifBytesFrame> beyond = flashing(0, 0, 4, 4, 10);
  for (auto& f : beyond)
    for (auto& p : f.px) p = p ? 3 : 0;
  struct Case {
    const char* what;
    std::string bytes;
    const char* refused;  // the reason, or null when it is measured
    int w, h;             // the canvas measured
    bool passes;
  } cases[] = {
      {"the signature alone", "GIF89a", "no screen descriptor", 0, 0, false},
      {"not a GIF", "PNG and more", "not a GIF file", 0, 0, false},
      {"nothing at all", "", "the file ends early", 0, 0, false},
      {"cut inside an image", whole.substr(0, whole.size() - 40), "", 0, 0, false},
      {"no trailer", whole.substr(0, whole.size() - 1), "the file ends early", 0, 0, false},
      {"an image 0 pixels wide", gifbytes(10, 10, {gifflat(0, 0, 0, 1, 1)}), nullptr, 10, 10, true},
      {"an image 0 by 0 on a screen 0 by 0", gifbytes(0, 0, {gifflat(0, 0, 0, 0, 1)}), nullptr, 0, 0, true},
      {"an image 0 wide, disposed of, on a screen 0 wide", gifbytes(0, 0, {zerowide}), nullptr, 0, 4, true},
      {"an image 0 wide, disposed of, past the screen's right", gifbytes(3, 4, {pastright}), nullptr, 3, 4, true},
      {"an image 0 wide, disposed of to the picture before", gifbytes(3, 4, {zeroback}), nullptr, 3, 4, true},
      {"a screen of 8192 x 8192", gifbytes(8192, 8192, {gifflat(0, 0, 1, 1, 1)}), "8192 x 8192 pixels is larger", 0, 0, false},
      {"a screen of 65535 x 65535", gifbytes(65535, 65535, {gifflat(0, 0, 1, 1, 1)}), "65535 x 65535", 0, 0, false},
      {"a frame reaching 65535 x 65535", gifbytes(1, 1, {gifflat(65534, 65534, 1, 1, 1)}), "its frames reach further", 0, 0, false},
      {"frames flashing past a smaller screen", gifbytes(10, 10, past), nullptr, 40, 30, false},
      {"frames flashing inside a larger screen", gifbytes(40, 30, flashing(20, 10, 20, 20, 10)), nullptr, 40, 30, false},
      {"a loop of two frames, flashing as it loops", gifbytes(20, 20, flashing(0, 0, 20, 20, 2)), nullptr, 20, 20, false},
      {"plays for seven hours", gifbytes(4, 4, longplay), "plays for longer than 3600 seconds", 0, 0, false},
      // no table, or an index beyond it: black, as some browsers show it
      {"frames of no colour table", gifbytes(4, 4, flashing(0, 0, 4, 4, 10), {}), nullptr, 4, 4, true},
      {"white, then indices beyond the table", gifbytes(4, 4, beyond, {0xFFFFFF, 0xFFFFFF}), nullptr, 4, 4, false},
  };
  for (const auto& c : cases) {
    gif::Reader r;
    std::string err;
    flash::Result res;
    const bool ok = r.open(c.bytes.data(), c.bytes.size(), err) && gif::meter(r, res, err);
    if (c.refused) {
      EXPECT_FALSE(ok) << c.what;
      EXPECT_FALSE(err.empty()) << c.what;
      EXPECT_NE(err.find(c.refused), std::string::npos) << c.what << ": " << err;
      continue;
    }
    ASSERT_TRUE(ok) << c.what << ": " << err;
    long frames = 0;  // played whole, the meter or not
    EXPECT_TRUE(r.play([&](const std::uint32_t*, int, int, const gif::FrameInfo&) { return ++frames > 0; }, err))
        << c.what << ": " << err;
    EXPECT_EQ(frames, r.info().frames) << c.what;
    EXPECT_EQ(r.info().w, c.w) << c.what;
    EXPECT_EQ(r.info().h, c.h) << c.what;
    EXPECT_EQ(res.pass(), c.passes) << c.what << ": general " << res.general.rate;
    if (!c.passes) {
      EXPECT_GE(res.general.rate, 4) << c.what;  // five a second, as the frames alternate
    }
  }
}

// Every giflib error code has words, the ones giflib itself has none for too.
TEST(GifReader, EveryErrorCodeHasWords) {
  for (int code = 0; code <= 120; ++code) {
    const std::string w = gif::why(code);
    EXPECT_FALSE(w.empty()) << code;
  }
  EXPECT_EQ(gif::why(D_GIF_ERR_EOF_TOO_SOON), "an image ends before all its pixels");
}

// Frames are composed as a viewer shows them: interlaced rows in place,
// transparency showing what was there, each disposal as it asks.
TEST(GifReader, FramesAreComposedAsAViewerShowsThem) {
  std::vector<std::uint8_t> stripes;  // 6 x 11, row y in index y % 3
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 6; ++x) stripes.push_back(static_cast<std::uint8_t>(y % 3));
  GifBytesFrame plain = gifflat(0, 0, 6, 11, 0), laced = plain;
  plain.px = laced.px = stripes;
  laced.interlaced = true;
  GifBytesFrame under = gifflat(0, 0, 6, 11, 3);     // green everywhere
  GifBytesFrame back = gifflat(1, 1, 2, 2, 1);       // white, then back to black
  back.disposal = 2;
  GifBytesFrame previous = gifflat(3, 3, 2, 2, 2);   // red, then what was there before
  previous.disposal = 3;
  GifBytesFrame holes = gifflat(0, 0, 6, 11, 1);     // white but where index 1 is transparent
  holes.transparent = 1;
  GifBytesFrame last = gifflat(5, 10, 1, 1, 1);
  std::vector<Gif> g;
  for (const auto& frames : {std::vector<GifBytesFrame>{plain}, std::vector<GifBytesFrame>{laced},
                             std::vector<GifBytesFrame>{under, back, previous, holes, last}}) {
    const Scratch file("reader.gif");
    std::ofstream(file.path, std::ios::binary) << gifbytes(6, 11, frames);
    g.push_back(readgif(file.path));
    ASSERT_TRUE(g.back().ok);
    ASSERT_EQ(g.back().frames.size(), frames.size());
  }
  EXPECT_EQ(g[1].frames[0].rgb, g[0].frames[0].rgb) << "interlaced rows in their places";
  const std::uint32_t colour[] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00};
  for (int y = 0; y < 11; ++y) EXPECT_EQ(g[0].frames[0].rgb[static_cast<std::size_t>(y * 6)], colour[y % 3]) << y;
  const auto& f = g[2].frames;
  auto at = [&](std::size_t k, int x, int y) { return f[k].rgb[static_cast<std::size_t>(y * 6 + x)]; };
  EXPECT_EQ(at(1, 1, 1), colour[1]);
  EXPECT_EQ(at(2, 1, 1), colour[0]) << "disposed of to the background";
  EXPECT_EQ(at(2, 3, 3), colour[2]);
  EXPECT_EQ(at(3, 3, 3), colour[3]) << "disposed of to what was there before";
  EXPECT_EQ(at(3, 1, 1), colour[0]) << "transparent pixels show what was there";
  EXPECT_EQ(at(3, 0, 0), colour[3]);
  EXPECT_EQ(f[1].disposal, 2);
  EXPECT_EQ(f[2].disposal, 3);
  EXPECT_EQ(f[3].transparent, 1);
}

// Heap in use now, in bytes.
std::size_t heap() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;  // large blocks are mapped, and counted apart
}

// A long file is played a frame at a time: what the reader holds does not
// grow with the frames, though each has a colour table of its own, nor is
// the file itself held in memory beyond its first 8 MiB.
TEST(GifReader, MemoryStaysWithinAFrameOrTwo) {
  std::vector<GifBytesFrame> frames;
  std::vector<std::uint32_t> table;
  for (std::uint32_t i = 0; i < 256; ++i) table.push_back(i * 0x010101u);
  for (int k = 0; k < 400; ++k) {
    GifBytesFrame f = gifflat(0, 0, 200, 200, 0, 2);
    for (std::size_t i = 0; i < f.px.size(); ++i) f.px[i] = static_cast<std::uint8_t>((i + static_cast<std::size_t>(k)) * 7);
    f.table = table;
    frames.push_back(std::move(f));
  }
  const std::string bytes = gifbytes(200, 200, frames);
  ASSERT_GT(bytes.size(), 16u << 20);
  const Scratch file("long.gif");
  std::ofstream(file.path, std::ios::binary) << bytes;
  const std::size_t before = heap();
  std::size_t most = 0;
  gif::Reader r;
  std::string err;
  ASSERT_TRUE(r.open(file.path, err)) << err;
  long n = 0;
  std::size_t first = 0, last = 0;
  ASSERT_TRUE(r.play(
      [&](const std::uint32_t*, int, int, const gif::FrameInfo&) {
        const std::size_t now = heap();
        most = std::max(most, now - std::min(now, before));
        (n++ == 0 ? first : last) = now;
        return true;
      },
      err))
      << err;
  EXPECT_EQ(n, 400);
  // nothing kept of the frames played: giflib's record of each (a kilobyte
  // with its table) is dropped
  EXPECT_LT(last, first + (64u << 10));
  // the spool's 8 MiB, the canvas (160 kB), giflib's decoder: well under 12 MiB
  EXPECT_LT(most, 12u << 20) << "of a file of " << bytes.size() << " bytes";
}

// The meter over a GIF visits the rectangle each frame changes (its own and
// the one the frame before was disposed of): it reads what the whole canvas
// taken every frame reads, with frames of every disposal, transparent
// pixels, held frames and the loop back to the first.
TEST(GifReader, TheMeterFollowsEachFramesRectangle) {
  std::uint64_t s = 99;
  auto draw = [&s](int n) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>((s >> 33) % static_cast<std::uint64_t>(n));
  };
  std::vector<GifBytesFrame> frames{gifflat(0, 0, 90, 60, 0, 2)};
  for (int k = 0; k < 150; ++k) {
    const int x = draw(80), y = draw(50);
    GifBytesFrame f = gifflat(x, y, 1 + draw(90 - x), 1 + draw(60 - y), static_cast<std::uint8_t>(draw(4)), k % 9 ? 2 : 30);
    for (std::uint8_t& p : f.px) p = static_cast<std::uint8_t>((p + (draw(5) == 0)) % 4);
    f.disposal = 1 + draw(3);
    if (draw(4) == 0) f.transparent = draw(4);
    frames.push_back(f);
  }
  const std::string bytes = gifbytes(90, 60, frames);
  gif::Reader r;
  std::string err;
  ASSERT_TRUE(r.open(bytes.data(), bytes.size(), err)) << err;
  flash::Result told;
  ASSERT_TRUE(gif::meter(r, told, err)) << err;
  // the same plays, every canvas whole
  const int fps = r.info().fps;
  flash::Meter whole(r.info().w, r.info().h, fps);
  long fed = 0, upto = -1;
  auto each = [&](const std::uint32_t* rgb, int, int, const gif::FrameInfo& f) {
    long n = std::max(1L, static_cast<long>(f.delay < 2 ? 10 : f.delay) * fps / 100);
    if (upto >= 0) n = std::min(n, upto - fed);
    whole.add(rgb);
    whole.repeat(n - 1);
    fed += n;
    return upto < 0 || fed < upto;
  };
  ASSERT_TRUE(r.play(each, err)) << err;
  upto = fed + fps;
  while (fed < upto) ASSERT_TRUE(r.play(each, err)) << err;
  const flash::Result& w = whole.result();
  EXPECT_EQ(told.frames, w.frames);
  EXPECT_EQ(told.general.rate, w.general.rate);
  EXPECT_EQ(told.general.area, w.general.area);
  EXPECT_EQ(told.red.rate, w.red.rate);
  EXPECT_EQ(told.red.area, w.red.area);
  for (auto [a, b] : {std::pair{told.iris.general, w.iris.general}, std::pair{told.iris.red, w.iris.red},
                      std::pair{told.plain.general, w.plain.general}, std::pair{told.plain.red, w.plain.red}}) {
    EXPECT_EQ(a.transitions, b.transitions);
    EXPECT_EQ(a.frame, b.frame);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
  }
  EXPECT_GT(w.plain.general.transitions, 6) << "the frames flash";
}

}  // namespace
