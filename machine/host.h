// The host boundary, whole. One host is linked into each executable (the
// window host into lumivex, the scripted host into lumivex-replay, the test
// host into the tests) and owns its main; the driver's entry runs inside it.
// This header, with frame.h beside it, is all of the modelled PC a host sees.
#pragma once
#include <cstdint>

#include "machine/frame.h"

namespace host {

// ---- What every host provides; the platform services call these. ----------

// The adapter has switched to a mode (19, 14, or vga::startup).
void modeset(std::int16_t mode);

// A key test found no key waiting and no idle tests owed. The host may
// present, wait, queue keys or grant idle tests; it may also return with
// neither (the test is then made again), or end the program.
void refill();

// A blocking read found no key: return once a key is queued (or end the
// run). Key tests are not made while it waits, so the host drops any idle
// tests owed.
void wait();

// Seconds since 1970, as the program's clock reads them.
std::int32_t clock();

// End the program at once with this exit status, tearing the host down.
[[noreturn]] void quit(int status);

// ---- What a host may do to the PC; nothing else of it is in reach. ---------

// The screen as it is now: what a host presents or writes to a file.
const vga::Frame& screen();

// A key pressed: into the keyboard buffer, or dropped when the buffer is
// full (false), as a full PC keyboard buffer drops it.
bool press(std::uint16_t key);

// Keys in the keyboard buffer.
int queued();

// Grants n more key tests that report no key without asking the host: the
// scripted host's idle count, the window host's share of a frame. Refused
// (false, nothing granted) while a key is waiting, and a key pressed drops
// the tests owed: so while a key waits no tests are ever owed, and the key
// test of every pass need look at the count alone.
bool grant(std::int64_t n);

// Idle key tests granted and not used yet.
std::int64_t owed();

// Drops the idle tests owed; returns how many there were.
std::int64_t drop();

// The PC as it is switched on: the start-up mode, no keys, no idle tests,
// the console's input empty and not at its end, the generator's state 0.
// For hosts that run the program more than once in one process.
void poweron();

}  // namespace host
