// The window host proper: the program's thread and the window thread, the
// hand-over of frames and keys between them, and the host:: functions. This
// header is what lumivex's main and the benchmarks use.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "hosts/window/settings.h"

namespace window {

class Exchange;

// The window host: everything it keeps for a run (the settings, what the two
// threads share, the window's video and input, the recorder, the pace, the
// measures), made anew by open, and the window thread, which it owns. One
// lives at a time; while it is open the host:: functions act on it.
class Host {
 public:
  Host();
  // Closes the window if it is still open (joining the window thread).
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Starts the window thread and waits until it has opened the window; false
  // with the reason when none could be opened. Called once, before the program.
  bool open(const Settings& s, std::string& reason);

  // Stops the window thread (the window closes), joins it, and prints the
  // measured rates when asked for; a recording running is finished first.
  // A window thread that does not end within half a second (stuck in a
  // display that has stopped answering) is left behind, detached with the
  // state it uses, which is then never freed: false, and the process must
  // end at once without the teardown (end does).
  bool close();

  // The one way lumivex ends once the window is open: close, remember what
  // the person changed in the window (remember.h), then exit with status;
  // with a window thread left behind, at once (_exit) after the standard
  // streams are flushed and a file being written is removed. A run a signal
  // ended then dies of that signal (its default action raised again).
  [[noreturn]] void end(int status);

  // For the benchmarks: hands the screen over and waits until it is drawn;
  // the share of the program's time spent handing frames over; the window
  // thread's average seconds to draw and present a frame; the speed set as
  // Ctrl+F11 and Ctrl+F12 set it; frames handed over and presented so far;
  // the window thread's CPU seconds so far; the keys typed as the window's
  // input types them.
  void present();
  double presenting() const;
  double drawing() const;
  void setspeed(std::int64_t speed);
  long handed() const;
  long presented() const;
  double windowcpu() const;
  void typed(int key);

  // What it keeps, for the host:: functions (host.cpp); only while open.
  struct State;
  State& state() { return *s_; }

 private:
  // close, and with remembering what the person changed in the window.
  bool shut(bool remembering);
  std::unique_ptr<State> s_;
};

// For the signals that end a program by default (HUP, INT, QUIT, TERM,
// USR1, USR2, ALRM): the program ends at its next hand-over, a recording
// finished first, then dies of the signal (Host::end). It only sets a flag
// outside the host's state: a handler is given no context (state.h says
// why it is an atomic).
void onsignal(int sig);

// On X11: when the display refuses a request (the window destroyed from
// outside) or goes away, say so on one line and end with status 1
// (xlost.cpp), through x. Called on the window thread before the window is
// made.
void watchdisplay(Exchange& x);
// As x goes: the handlers no longer reach it.
void unwatchdisplay(const Exchange& x);

}  // namespace window
