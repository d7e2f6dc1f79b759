// The host boundary: what the platform services need from whatever shows the
// adapter model and feeds it keys. One host is linked into each executable:
// the window host into lumivex, the scripted host into lumivex-replay.
#pragma once
#include <cstdint>

namespace host {

// The adapter has switched to a mode (19, 14, or vga::startup).
void modeset(std::int16_t mode);

// A key test found no key and no idle tests are owed (vga::idle is 0): the
// host may present, wait, read input, and queue keys or grant idle tests, but
// not both: while a key is waiting no idle tests may be owed, so that the key
// test of every pass need look at the idle count alone. It may also return
// with neither (the test is then made again), or end the program.
void refill();

// A blocking read found no key: return once a key is queued (or end the run).
// Key tests are not made while it waits, so idle tests owed are dropped.
void wait();

// Seconds since 1970, as the program's clock reads them.
std::int32_t clock();

// End the program at once with this exit status, tearing the host down.
[[noreturn]] void quit(int status);

}  // namespace host
