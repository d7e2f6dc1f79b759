// The window's recordings (Ctrl+Shift+F5): the frames presented, as the
// window showed them (through the flash guard unless it is off), into an
// animated GIF lumivex-YYYYMMDD-HHMMSS.gif in the pictures folder (folder.h).
//
// Frames are taken on the window thread as they are drawn, at most one in
// each 20 ms (the latest of them), and each is shown for the time until the
// next one: the real times, in the GIF's centiseconds. They are encoded on a
// thread of the recording's own, through a queue of a few frames: when the
// encoder falls behind, frames are dropped (the one before is shown the
// longer) and the end says how many. So a recording never holds up the
// program nor the window, and its memory is bounded.
//
// Every recording is 640 x 480, the screen's 4:3 with square pixels, so that
// one spanning a mode switch (the menu's 640 x 200 and a display's
// 320 x 200) keeps one size; nearest neighbour keeps every pixel of both.
//
// Flash safety: with the guard on, what is recorded is what the guard
// showed, each pixel's colour exactly as long as a frame's changed pixels
// need at most 255 colours. A frame that needs more (held pixels of many
// shades) writes its 255 most common new colours, and the pixels wanting
// another keep the colour they showed until a later frame has room. Late
// changes can bunch together, and a recording skips the frames it drops or
// that come within 20 ms, so the file keeps to the guard's limit on its own
// time line as well (gif::Writer::limit): no pixel of it flashes more than
// twice a second, however its frames were timed.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace window::record {

constexpr int width = 640, height = 480;
constexpr std::chrono::milliseconds step{20};  // the shortest time a frame is shown

// What a recording tells the window to show: a notice, in the title too
// when intitle. Called on the window thread, with no lock of the recording's
// held, so the window may take its time over it.
using Tell = std::function<void(const std::string& text, bool intitle)>;

struct Session;

// The window's recorder: the recording running, if any, under a lock of its
// own (the window thread starts, feeds and stops it; the program's end
// finishes it from its own thread). One belongs to the window host's state;
// destroying it finishes a recording still running.
class Recorder {
 public:
  Recorder();
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // The folder recordings go to, made when the first needs it; set before
  // the first recording.
  void into(const std::string& folder) { folder_ = folder; }
  // On the window thread: starts a recording, or stops the one running; a
  // recording of what the flash guard shows (guarded) keeps to its limit.
  // The window draws again after it: the picture as it is now is a
  // recording's first frame.
  void toggle(bool guarded, const Tell& tell);
  // On the window thread, for every frame drawn: w x h pixels 0x??RRGGBB as
  // shown at time t.
  void frame(const std::uint32_t* rgb, int w, int h, std::chrono::steady_clock::time_point t);
  // Whether a recording is running (for the title).
  bool active();
  // On the window thread, often: a recording that has ended (stopped or
  // failed) says so in a notice and on standard error.
  void poll(const Tell& tell);
  // From any thread, at the program's end: a recording running is stopped
  // and its file finished, so it is always a whole GIF.
  void finish();

 private:
  // Starts a recording or stops the one running; say is the notice for it.
  void start(bool guarded, std::string& say, bool& intitle);

  std::string folder_;
  std::mutex lock_;                   // over current_, for the window thread and the program's end
  std::unique_ptr<Session> current_;  // the recording running or being finished
};

}  // namespace window::record
