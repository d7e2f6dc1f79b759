// What the window host's two threads share: the latest frame handed over,
// the keys typed and not yet taken, the end asked for, and the speed and the
// pause the window's keys set. One belongs to the window host's state; the
// window thread's input and video reach the program's side through it.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "hosts/shared/formats/transcript.h"
#include "hosts/shared/pace/pacing.h"
#include "machine/frame.h"

namespace window {

class Exchange {
 public:
  // ---- What the window thread asks of the program's side. ----
  void typed(int key);   // a key for the program; -1: none
  void end(int status);  // end the program with this status (the first asked for wins)
  void slower();         // Ctrl+F11
  void faster();         // Ctrl+F12
  // Pause: while paused the program is granted no key tests (its clock
  // stands and the picture holds); keys typed meanwhile are the window's,
  // not the program's (input.cpp: only Pause goes on).
  void pause(bool on);
  // With LUMIVEX_TRANSCRIPT: the run as a replay script up to the frame the
  // window thread last took for drawing; lumivex-replay run on it, with a
  // snap at its end, writes that frame. For the window thread's screenshots.
  std::string shownscript();
  // The X display failed the window (xlost.cpp): the program ends at its
  // next hand-over with status 1, a recording finished first. With
  // connection, the window thread is stuck in Xlib for good and the end
  // does not wait for it.
  void displayfailed(bool connection);

  // ---- Read by either thread without the lock. ----
  // Key tests a second now, 0 for max: the window's keys change it, the
  // program's side paces by it.
  std::int64_t speed() const { return speed_.load(); }
  void setspeed(std::int64_t s) { speed_ = s; }
  bool paused() const { return paused_.load(); }
  // Key tests a second the program made lately (pace::Pacer::reached), for
  // Ctrl+F11 at max speed.
  std::atomic<std::int64_t> reached{0};
  std::atomic<bool> said{false};  // the display's failure said, in one line whatever follows
  // The inbox holds keys: read at max speed without the lock.
  std::atomic<bool> keyswaiting{false};

  // ---- Everything below under lock. ----
  std::mutex lock;
  std::condition_variable changed;     // the program waits here for keys, the pause's end or an end;
                                       // open and close for the window thread
  vga::Frame frame;                    // the latest frame handed over
  std::uint64_t serial = 0;            // bumped with every frame handed over
  std::uint64_t taken = 0;             // serial of the frame last taken for drawing
  std::uint64_t drawn = 0;             // serial of the frame last drawn
  std::vector<std::uint16_t> inbox;    // keys typed, not yet in the keyboard buffer
  int ending = -1;                     // an exit status the window thread asks for
  bool ready = false, failed = false;  // the window is open / could not be opened
  bool stop = false;                   // the program asks the window thread to end
  bool finished = false;               // the window thread has ended
  bool connectionlost = false;         // the display's connection is lost: the window thread never ends
  std::string reason;                  // why the window could not be opened
  int hz = 60;
  bool vsync = false;
  // With LUMIVEX_TRANSCRIPT: the run as a replay script, the moment of the
  // frame handed over and of the one taken for drawing (a screenshot's).
  transcript::Transcript script;
  transcript::Transcript::Mark framemark, takenmark;
  std::int64_t frameused = 0, takenused = 0;

 private:
  std::atomic<std::int64_t> speed_{pace::normal};
  std::atomic<bool> paused_{false};  // Pause: no key tests granted
};

}  // namespace window
