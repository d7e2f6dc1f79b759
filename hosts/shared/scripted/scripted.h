// The scripted host's core, shared by lumivex-replay, the tests and the fuzz
// targets: a list of steps carried out one at a time whenever the program
// needs the host, in place of a keyboard, a clock and a window.
//
// A key test that finds no key and no idle tests owed carries out the next
// step and is made again; a blocking read carries out steps until a key is
// queued, dropping idle tests owed meanwhile. When a step is needed and none
// is left, the run ends with status 0 (host::quit). So "idle N" then a snap
// inside a display sees the screen after exactly N passes.
//
// This unit provides host::modeset, refill, wait and clock; each executable
// provides host::quit (exit, or throw in process).
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace scripted {

struct Step {
  enum Kind {
    idle,  // the next n key tests that find no key report none
    keys,  // key presses, as the keyboard buffer holds them
    snap,  // hand the screen to the snap handler (the replay writes a PNG)
    hook,  // run an in-process check or action (tests)
    record,  // n frames, each the screen after passes more key tests, to the record handler
  } kind = idle;
  long line = 0;                     // where it stands in its script
  std::int64_t n = 0;                // idle; record: frames
  std::vector<std::uint16_t> press;  // keys
  std::string file;                  // snap, record
  int w = 0, h = 0;                  // snap, record: the size to scale to; 0 x 0 is the screen's own
  std::function<void()> run;         // hook
  std::int64_t passes = 0;           // record: key tests before each frame
  int delay = 0;                     // record: centiseconds each frame is shown
};

struct Script {
  std::optional<std::int32_t> time;  // what the clock reads; without it the real clock
  std::vector<Step> steps;
};

// What a snap step does; without a handler snap steps do nothing.
using SnapHandler = void (*)(const Step&);

// What a record step does with frame k (1 to n) of its recording, the
// screen as it is then. A record step of n frames is carried out as n
// times an idle step of its passes followed by a snap step, each a step of
// its own; so frame k is the screen after k x passes more key tests, as
// with idle and snap. Without a handler only the idle parts happen.
using RecordHandler = void (*)(const Step&, std::int64_t k);

// Starts a fresh run of this script: the steps from the first, no modes seen.
void load(Script s, SnapHandler snap = nullptr, RecordHandler record = nullptr);

// The script being run; steps may be added to its end before or during a run.
Script& script();

// Drops the steps carried out so far (a hook may call it): a run that adds
// its steps as it goes keeps its list as short as what is still to come.
void forget();

// Every mode the adapter has switched to in this run, in order.
const std::vector<std::int16_t>& modes();

}  // namespace scripted
