// The window host's video: the SDL window and renderer, the two ways of
// drawing a frame sharply at 4:3 (with a GPU, through SDL's textures; without
// one, the host's own scale straight into the window's own pixels), the
// title with its notices, full screen, and the screenshot. Everything here
// runs on the window thread, which owns SDL. One class, a file a concern:
// video.cpp opens and closes the window and keeps the title and the cursor,
// draw.cpp draws a frame, overlay.cpp what goes over it (the notice, the
// keys, the marker, the hint), screenshot.cpp the screenshot.
#pragma once
#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/shared/flash/guard.h"
#include "hosts/shared/input/pointer.h"
#include "hosts/shared/pace/histogram.h"
#include "hosts/window/hack.h"
#include "hosts/window/hint.h"
#include "hosts/window/saver.h"
#include "hosts/window/scale.h"
#include "hosts/window/settings.h"
#include "hosts/window/xrows.h"
#include "machine/frame.h"

namespace window {

constexpr int hackhz = 30;  // the most frames a second a hack draws

class Exchange;
namespace record {
class Recorder;
}

class Video {
 public:
  // x: the program's side (the pause, the run up to a screenshot);
  // recorder: where the frames drawn go while a recording runs.
  Video(Exchange& x, record::Recorder& recorder) : x_(x), recorder_(recorder) {}
  Video(const Video&) = delete;
  Video& operator=(const Video&) = delete;

  // Opens the window, full screen unless asked for one; on failure false
  // with SDL's reason. hz and vsync tell what the display does.
  bool open(const Settings& s, std::int64_t speed, std::string& reason, int& hz, bool& vsync);
  void close();

  // The frame to draw from now on (a copy).
  void take(const vga::Frame& f) { shown_.copy(f); }
  // Draws the frame last taken as a 4:3 picture with black bars, unless
  // hidden: through the flash guard, which follows what is shown over time.
  void draw();

  // The X connection's file descriptor, -1 when the window is not on X11.
  int xfd() const;

  void togglefullscreen();
  // The folder screenshots go to (folder.h), made when the first needs it;
  // set before open.
  void pictures(const std::string& folder) { folder_ = folder; }
  // Writes the frame last taken to a PNG in that folder.
  void screenshot(std::int64_t speed);
  // Shows text over the picture for about two seconds (and in the title
  // too when intitle), or until the next notice when held: drawn by the
  // window alone, never part of the frame.
  void notice(const std::string& text, bool intitle, bool held = false);
  // The mouse moved: show the cursor again (in a window).
  void mousemoved();
  // What a click at (x, y) of the window (its coordinates) types, for the
  // screen shown now (hosts/shared/input/pointer.h).
  pointer::Keys tap(int x, int y) const;
  // The keys, drawn over the picture (F1); shown until hidden.
  void help(bool shown);
  bool helping() const { return help_; }
  // The person typed or clicked: the hint of the start (hint.h) goes.
  void unhint();
  // Keeps the title in step with the speed, takes down an old notice and
  // hides a resting cursor. Returns the milliseconds until it next has
  // something to do, at most limit.
  int tick(std::int64_t speed, int limit);
  // Whether what is shown would change if the same frame were drawn again:
  // the flash guard is holding pixels back.
  bool unsettled() const { return !presenter_.settled(); }
  // Whether what is shown goes through the flash guard.
  bool guarded() const { return presenter_.guarded(); }

  // Exposed, resized, shown again: the whole window is drawn anew, bars too.
  void expose() { redraw = whole_ = true; }

  // --saver: what ends it, and the window's place on the screen for it.
  bool saver() const { return saver_; }
  Waker waker;
  void where(int& x, int& y) const;
  // A hack's window: whether e says it was destroyed; whether the server
  // has said it is gone (hack.h).
  bool destroys(const SDL_Event& e) const { return foreign_.destroys(e); }
  bool windowlost() { return foreign_.lost(); }

  // How the window was left, once closed: in a window or full screen, its
  // size in a window, and whether that is another than it opened with.
  struct Left {
    bool windowed = false;
    int w = 0, h = 0;
    bool resized = false;
  };
  Left left() const { return left_; }

  bool hidden = false;  // minimised or unmapped: nothing is drawn
  bool redraw = true;   // draw again even without a new frame

  // LUMIVEX_STATS and the benchmarks, read from the program's thread.
  std::atomic<double> drawing{0};  // seconds spent drawing and presenting
  std::atomic<long> draws{0};
  pace::Histogram drawtimes{10000, 10000};  // each draw, 10 us steps up to 100 ms; read once the thread has ended

 private:
  using Clock = std::chrono::steady_clock;
  std::string title(std::int64_t speed) const;
  void settitle(std::int64_t speed);
  bool drawwith(SDL_RendererInfo& info, std::string& reason);
  void fittextures(const Rect& r);
  void drawsoft(SDL_Surface* s, const Rect& r);
  void drawgpu(const Rect& r);
  void drawnotice(const Rect& r);
  // What the window draws over the picture besides the notice: the keys
  // (F1) in the middle, while a recording runs its marker in the top right
  // corner, and for a while at the start the hint at the bottom. Never part
  // of the frame, a screenshot or a recording.
  struct Layer {
    std::vector<std::uint32_t> px;  // 0xAARRGGBB
    int w = 0, h = 0;
    int k = 1, x = 0, y = 0;  // where it goes this draw: its scale and top left corner
    SDL_Texture* tex = nullptr;
  };
  // The layers shown now, placed in picture r; at most three.
  static constexpr int nlayers = 3;
  int layers(const Rect& r, Layer* shown[nlayers]);
  void drawlayer(Layer& l);
  void droplayers();
  // The notice's picture (noticepx_, noticew_ x noticeh_), made when missing;
  // false when there is no notice.
  bool noticeimage();
  // The hint of the start, shown from the first draw for its time.
  void hint(const Hint& h);
  // Where the notice goes in picture r: its scale k and its top left corner.
  void noticeplace(const Rect& r, int& k, int& x, int& y) const;
  bool fullscreen() const;
  bool openhack(const Settings& s, std::int64_t speed, std::string& reason, int& hz, bool& vsync);

  Exchange& x_;
  record::Recorder& recorder_;
  Foreign foreign_;  // a hack's window given, followed
  SDL_Window* win_ = nullptr;
  SDL_Renderer* ren_ = nullptr;
  SDL_Texture* src_ = nullptr;  // the screen at its own size, through the palette
  SDL_Texture* mid_ = nullptr;  // the sharp first stage, an integer multiple
  int srcw_ = 0, srch_ = 0, midw_ = 0, midh_ = 0;
  // Without a GPU the host scales itself, straight into the window's surface
  // (its pixels, in its own format, shared with the X server where it can),
  // with no renderer: several times cheaper than SDL's software renderer,
  // which would scale, convert and copy the picture again.
  bool soft_ = false;
  SDL_Surface* surf_ = nullptr;  // the surface the plan below is for
  int surfw_ = 0, surfh_ = 0;
  Rect outr_{0, 0, 0, 0};
  int outsrcw_ = 0, outsrch_ = 0;
  Axis ax_, ay_;  // the plan's axes
  Sharp sharp_;
  bool whole_ = true;  // the bars and the whole window go out with the next draw
  Xrows xrows_;        // on X, the distinct rows alone, repeated by the server
  std::vector<std::uint32_t> conv_;  // the picture, for a window in a pixel format of its own
  const std::uint32_t* rgb_ = nullptr;  // what is shown, on the screen grid (flash::gridw x gridh)
  int winw_ = 960, winh_ = 720;  // the size of the window when not full screen
  std::int64_t titled_ = -1;     // the speed the title shows
  Clock::time_point noteuntil_;   // when the notice and the title's note go
  std::string note_;              // the title's note
  std::string notice_;            // the notice over the picture
  SDL_Texture* noticetex_ = nullptr;
  std::vector<std::uint32_t> noticepx_;  // 0xAARRGGBB
  int noticew_ = 0, noticeh_ = 0;
  bool help_ = false;
  Layer helplayer_, marker_, hint_;
  std::chrono::milliseconds hinttime_{0};  // how long the hint shows from the first draw; 0: none
  Clock::time_point hintuntil_{};           // when it goes (once drawn)
  std::string folder_;                      // where screenshots go
  int openw_ = 0, openh_ = 0;               // the window's size in a window as it opened
  Left left_;
  Clock::time_point movedat_;     // the mouse last moved
  bool cursor_ = true;            // the cursor is shown
  vga::Frame shown_;             // the frame being drawn
  bool transcript_ = false;      // screenshots with the run up to them (LUMIVEX_TRANSCRIPT)
  bool hack_ = false;            // drawing into a window given (--root, --window-id)
  bool saver_ = false;           // --saver
  flash::Presenter presenter_;   // the frame on the screen grid, through the flash guard
};

}  // namespace window
