// What the window host offers besides the host boundary, for its benchmarks.
#pragma once

namespace win {
// Hands the adapter's frame to the window thread and waits until it is drawn.
void present();
// The share of the program's time since the window opened spent handing
// frames over to the window thread.
double presenting();
// The window thread's average time to draw and present one frame, seconds.
double drawing();
}  // namespace win
