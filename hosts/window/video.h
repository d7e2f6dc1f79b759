// The window host's video: the SDL window and renderer, the two ways of
// drawing a frame sharply at 4:3 (with a GPU, through SDL's textures; without
// one, the host's own scale straight to the final size), the title with its
// notices, full screen, and the screenshot. Everything here runs on the
// window thread, which owns SDL.
#pragma once
#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/common/flash.h"
#include "hosts/window/scale.h"
#include "hosts/window/settings.h"
#include "machine/frame.h"

namespace window {

class Video {
 public:
  // Opens the window, full screen unless asked for one; on failure false
  // with SDL's reason. hz and vsync tell what the display does.
  bool open(const Settings& s, std::int64_t speed, std::string& reason, int& hz, bool& vsync);
  void close();

  // The frame to draw from now on (a copy).
  void take(const vga::Frame& f) { shown_.copy(f); }
  // Draws the frame last taken as a 4:3 picture with black bars, unless
  // hidden: through the flash guard, which follows what is shown over time.
  void draw();

  void togglefullscreen();
  // Writes the frame last taken to a PNG in the working directory.
  void screenshot(std::int64_t speed);
  // Keeps the title in step with the speed and takes down an old notice.
  void keeptitle(std::int64_t speed);

  bool hidden = false;  // minimised or unmapped: nothing is drawn
  bool redraw = true;   // exposed or resized: draw again even without a new frame

  // LUMIVEX_STATS and the benchmarks, read from the program's thread.
  std::atomic<double> drawing{0};  // seconds spent drawing and presenting
  std::atomic<long> draws{0};

 private:
  using Clock = std::chrono::steady_clock;
  std::string title(std::int64_t speed) const;
  void settitle(std::int64_t speed);
  void fittextures(const Rect& r);
  void drawsoft(const Rect& r);
  void drawgpu(const Rect& r);

  SDL_Window* win_ = nullptr;
  SDL_Renderer* ren_ = nullptr;
  SDL_Texture* src_ = nullptr;  // the screen at its own size, through the palette
  SDL_Texture* mid_ = nullptr;  // the sharp first stage, an integer multiple
  int srcw_ = 0, srch_ = 0, midw_ = 0, midh_ = 0;
  // Without a GPU the host scales itself, straight to the final size, which
  // is several times cheaper than two scaling passes in SDL's software renderer.
  bool soft_ = false;
  SDL_Texture* out_ = nullptr;
  Rect outr_{0, 0, 0, 0};
  int outsrcw_ = 0;
  Axis ax_, ay_;
  std::vector<std::uint32_t> rgb_ = std::vector<std::uint32_t>(vga::maxw * vga::maxh);
  int winw_ = 960, winh_ = 720;  // the size of the window when not full screen
  std::int64_t titled_ = -1;     // the speed the title shows
  Clock::time_point noteuntil_;
  std::string note_;
  vga::Frame shown_;             // the frame being drawn
  bool guarded_ = true;          // through the flash guard
  flash::Guard guard_;
};

}  // namespace window
