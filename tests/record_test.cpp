// A window recording in process, without a window: the frames a window
// would hand over, faster than its encoder can write them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hosts/window/record.h"
#include "tests/gifread.h"
#include "tests/scratch.h"

namespace {

namespace fs = std::filesystem;

// An encoder that falls behind drops frames, never the program's time: the
// frame before a dropped one is shown the longer, so the file lasts exactly
// as long as what was handed over and shows each frame at its own time; the
// end says how many were dropped, and the file is whole.
TEST(Recording, AnEncoderThatFallsBehindDropsFramesAndKeepsTheirTime) {
  const ScratchDir folder("recording");

  // Noise, a new picture every 20 ms step: every frame is written whole and
  // costs the encoder far more than handing it over costs the window. Its
  // colours are dark greys and browns close in light, so that no change is
  // a flash and the flash limit (on, as the window's guard is by default)
  // lets every frame through as it is.
  const int w = 320, h = 200, kinds = 8, given = 400;
  std::mt19937 rng(7);
  std::vector<std::uint32_t> colours;
  for (std::uint32_t c = 0; colours.size() < 200; ++c)
    colours.push_back((0x20 + c % 12) << 16 | (0x20 + c / 12 % 12) << 8 | (0x20 + c / 144 % 12));
  std::vector<std::vector<std::uint32_t>> noise(kinds, std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h));
  for (auto& f : noise)
    for (auto& p : f) p = colours[rng() % colours.size()];

  std::vector<std::string> told;  // what the recording tells the window to show
  const window::record::Tell tell = [&](const std::string& text, bool) { told.push_back(text); };
  window::record::Recorder recorder;
  recorder.into(fs::path(folder.path).parent_path().string());  // (the folder, without its last /)
  recorder.toggle(true, tell);
  ASSERT_TRUE(recorder.active());
  EXPECT_EQ(told, std::vector<std::string>{"recording: Ctrl+Shift+F5 stops"});
  const auto t0 = std::chrono::steady_clock::now();
  for (int k = 0; k < given; ++k) {  // at 20 times the real rate, so that some are written on the way
    recorder.frame(noise[k % kinds].data(), w, h, t0 + k * window::record::step);
    std::this_thread::sleep_for(window::record::step / 20);
  }
  ::testing::internal::CaptureStderr();
  recorder.finish();
  const std::string said = ::testing::internal::GetCapturedStderr();

  // "lumivex: recording DIR/NAME (N frames, M dropped: the encoder fell behind)"
  const std::size_t open = said.find(" ("), slash = said.rfind('/', open);
  ASSERT_NE(open, std::string::npos) << said;
  ASSERT_NE(slash, std::string::npos) << said;
  const std::string name = said.substr(slash + 1, open - slash - 1);
  long written = 0, dropped = 0;
  int end = 0;
  std::sscanf(said.c_str() + open, " (%ld frames, %ld dropped: the encoder fell behind)%n", &written, &dropped, &end);
  ASSERT_GT(end, 0) << said;
  EXPECT_EQ(name.rfind("lumivex-", 0), 0u) << said;
  EXPECT_EQ(said.rfind("lumivex: recording " + folder.path + "lumivex-", 0), 0u) << "the whole path: " << said;
  EXPECT_GT(dropped, 0) << said;
  EXPECT_EQ(written + dropped, given) << said;  // every frame written or dropped

  const Gif g = readgif(folder.path + name);
  ASSERT_TRUE(g.ok);
  ASSERT_EQ(static_cast<long>(g.frames.size()), written);
  EXPECT_EQ(g.w, window::record::width);
  EXPECT_EQ(g.h, window::record::height);
  int at = 0, gaps = 0;  // centiseconds: each frame shows the picture handed over at its time
  for (const GifFrame& f : g.frames) {
    const auto& want = noise[static_cast<std::size_t>(at / 2 % kinds)];
    // the picture is scaled 2 across and 2.4 down: its top row and its last pixel
    for (int x = 0; x < w; ++x) ASSERT_EQ(f.rgb[static_cast<std::size_t>(2 * x)], want[static_cast<std::size_t>(x)]) << at;
    ASSERT_EQ(f.rgb[static_cast<std::size_t>(window::record::width) * (window::record::height - 1) +
                    window::record::width - 1],
              want.back())
        << "at " << at << " cs";
    at += f.delay;
    gaps += f.delay > 2 && &f != &g.frames.back();  // a frame after it was dropped
  }
  EXPECT_GT(gaps, 0);
  EXPECT_EQ(at, given * 2);  // as long as it was handed over
}

// A still picture shown longer than one GIF frame can hold (655.35 s): the
// file shows it as long as the window did, over several frames of it.
TEST(Recording, AStillPictureLongerThanAFrameHoldsLastsAsLong) {
  const ScratchDir folder("recording-still");
  const int w = 320, h = 200;
  const std::vector<std::uint32_t> still(static_cast<std::size_t>(w) * h, 0x203040),
      next(static_cast<std::size_t>(w) * h, 0x304050);
  window::record::Recorder recorder;
  recorder.into(fs::path(folder.path).parent_path().string());
  recorder.toggle(true, [](const std::string&, bool) {});
  ASSERT_TRUE(recorder.active());
  const auto t0 = std::chrono::steady_clock::now();
  recorder.frame(still.data(), w, h, t0);
  recorder.frame(next.data(), w, h, t0 + std::chrono::seconds(700));  // 700 s later
  ::testing::internal::CaptureStderr();
  recorder.finish();
  const std::string said = ::testing::internal::GetCapturedStderr();
  const std::size_t open = said.find(" ("), slash = said.rfind('/', open);
  ASSERT_NE(slash, std::string::npos) << said;
  const Gif g = readgif(folder.path + said.substr(slash + 1, open - slash - 1));
  ASSERT_TRUE(g.ok) << said;
  long shown = 0, total = 0;  // centiseconds of the still picture, and of the file
  for (const GifFrame& f : g.frames) {
    EXPECT_GE(f.delay, 2);
    EXPECT_LE(f.delay, 65535);
    if (f.rgb.front() == 0x203040) shown += f.delay;
    total += f.delay;
  }
  EXPECT_EQ(shown, 70000);
  EXPECT_EQ(total, 70000 + 2);  // and the last frame its one step
}

}  // namespace
