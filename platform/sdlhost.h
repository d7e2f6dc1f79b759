// What the window host offers besides the host boundary, for its benchmarks.
#pragma once

namespace win {
// Shows the adapter in the window now (when it is visible).
void present();
// The share of the time since the window first opened spent in present().
double presenting();
}  // namespace win
