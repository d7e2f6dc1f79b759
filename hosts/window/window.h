// The window host proper: the program's thread and the window thread, the
// hand-over of frames and keys between them, and the host:: functions. This
// header is what lumivex's main, the window's input and the benchmarks use.
#pragma once
#include <cstdint>
#include <string>

#include "hosts/window/settings.h"

namespace window {

// Starts the window thread and waits until it has opened the window; false
// with the reason when none could be opened. Called once, before the program.
bool open(const Settings& s, std::string& reason);

// Stops the window thread (the window closes) and prints the measured rates
// when asked for. Called once the program has ended, by main or host::quit.
// A window thread that does not end within half a second (stuck in a display
// that has stopped answering) is left behind: false, and the caller ends
// the process at once without the teardown.
bool close();

// On X11: when the display refuses a request (the window destroyed from
// outside) or goes away, say so on one line and end with status 1
// (xlost.cpp). Called on the window thread before the window is made.
void watchdisplay();
// From those handlers: the program ends at its next hand-over with status 1,
// a recording finished first. With connection, the window thread is stuck
// in Xlib for good and the end does not wait for it.
void displayfailed(bool connection);

// With LUMIVEX_TRANSCRIPT: the run as a replay script up to the frame the
// window thread last took for drawing; lumivex-replay run on it, with a snap
// at its end, writes that frame. For the window thread's screenshots.
std::string shownscript();

// For the signals that end a program by default (HUP, INT, QUIT, TERM,
// USR1, USR2, ALRM): the program ends at its next hand-over, a recording
// finished first, with 128 + the signal as its status.
void onsignal(int sig);

// What the window thread's input asks of the program's side.
void typed(int key);    // a key for the program; -1: none
void end(int status);   // end the program with this status
void slower();          // Ctrl+F11
void faster();          // Ctrl+F12
std::int64_t speed();   // key tests a second now; 0 for max
// Pause: while paused the program is granted no key tests (its clock stands
// and the picture holds); keys typed meanwhile are the window's, not the
// program's (input.cpp: the first one goes on).
void pause(bool on);
bool paused();

// For the benchmarks: hands the screen over and waits until it is drawn;
// the share of the program's time spent handing frames over; the window
// thread's average seconds to draw and present a frame; the speed set as
// Ctrl+F11 and Ctrl+F12 set it; frames handed over and presented so far;
// the window thread's CPU seconds so far.
void present();
double presenting();
double drawing();
void setspeed(std::int64_t speed);
long handed();
long presented();
double windowcpu();

}  // namespace window
