// The terminal itself: found as it is, set up for the picture and the keys
// (raw input, the alternate screen, no cursor), and put back exactly as it
// was found, from any end: the host's own, or a signal handler's after a
// crash, which is why what it keeps is in static storage and restore() is
// safe in a signal handler.
#pragma once
#include <cstddef>
#include <string>

namespace term::tty {

enum class Opened { ok, notatty, failed };

// Standard input and output both terminals (else notatty, and why says
// which is not); the input raw, the output written through a file
// description of its own that never blocks (the terminal's own, which the
// shell shares, is left as it is); the alternate screen, the cursor hidden,
// and the terminal asked whether it keeps synchronized updates and for its
// attributes (the answers come as keys do: Key::synced, Key::answered).
Opened open(std::string& why);

// Puts the terminal back as open found it: any sequence half written cut
// off, synchronized updates ended, the colours reset, the cursor shown,
// the alternate screen left, the input's settings as they were. Safe in a
// signal handler and more than once; waits for the terminal at most half
// a second.
void restore();

// The descriptors read and written.
int in();
int out();

// The terminal's size in cells; false if it cannot be told.
bool size(int& cols, int& rows);

// Writes as much of n bytes as the terminal takes now without blocking:
// how many, or -1 on an error (errno says which).
long put(const char* b, std::size_t n);

}  // namespace term::tty
