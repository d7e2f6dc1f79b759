// Console and run-time services: keyboard, line input, console text, clock and
// pseudo-random numbers, with the names the program uses. Standard input and
// output are the console.
#pragma once
#include <cstdint>

#include "machine/adapter.h"

namespace rt {

enum stream { in };  // standard input, the only stream the program reads

// Nonzero while a key waits; never waits, consumes nothing. A Ctrl-C at the
// head of the keyboard buffer ends the program here, as the platform's break
// check does (no handler is installed).
//
// The test made in every pass is one decrement: no idle tests are ever owed
// while a key is waiting (see host::grant), so tests owed mean no key is there.
int kbhitslow();
inline int kbhit() {
  if (vga::idle > 0) {
    --vga::idle;
    return 0;
  }
  return kbhitslow();
}

// How many passes a loop may run before its next key test that could find a
// key: the idle key tests owed, taken all at once; or, when none are owed,
// the full test: 0 when a key is waiting, otherwise 1 and the tests the host
// granted on the way. A loop of "while no key: a pass" is then
//
//   while (std::int64_t n = rt::passes())
//     for (; n > 0; --n) a pass;
//
// and makes the same passes with the same keys and the same host calls: the
// tests taken at once would each have found tests owed (a pass never reaches
// the host, so nothing grants or drops any meanwhile), and when the loop
// next needs the host none are owed, as before. Only what a pass cannot see
// differs: the count reads 0 while they run instead of counting down.
//
// What it is for: the inner loop calls nothing, so the compiler keeps in
// registers for the whole batch what every pass reads and writes (the count,
// the generator's state, the adapter's mode, size and colour), where a loop
// with the host's call in it must store them all and read them back every
// pass in case the call looked.
inline std::int64_t passes() {
  std::int64_t n = vga::idle;
  if (n > 0) {
    vga::idle = 0;
    return n;
  }
  if (kbhitslow()) return 0;
  n = vga::idle + 1;  // at most INT64_MAX: kbhitslow took one of the tests granted
  vga::idle = 0;
  return n;
}

// The same for a loop that works on its own copy `mine` of `theirs` (a
// display's copy of the driver's state): a local, which the compiler keeps
// in registers, where `theirs`, reached by reference, might be any of the
// bytes the passes store as far as it knows. The copy is handed back before
// the host is called, that is before anything outside the loop can look (the
// host, a test's hook, the end of the run), and taken again after; so all
// anyone sees is as if the passes had worked on `theirs` itself.
template <class T>
inline std::int64_t passes(T& mine, T& theirs) {
  std::int64_t n = vga::idle;
  if (n > 0) {
    vga::idle = 0;
    return n;
  }
  theirs = mine;
  const int k = kbhitslow();
  mine = theirs;
  if (k) return 0;
  n = vga::idle + 1;
  vga::idle = 0;
  return n;
}

// Removes one waiting character without echo, waiting for one if need be; an
// extended key is two characters, 0 and then its scan code.
int getch();
// Drops the unread rest of the input buffer; waiting keys stay.
void fflush(stream);
// Reads at most n - 1 characters of a line, up to and including its "\n",
// refilling the buffer from the console as a line is typed. Null at end of
// file with nothing read, and s is left as it was.
char* fgets(char* s, int n, stream);
std::int16_t atoi(const char* s);
// Console text, drawn at the cursor in colour index 7. The program passes
// only fixed texts, so no conversion is done.
void printf(const char* text);
std::int32_t time(std::int32_t* t);

// The generator's 32-bit state. Read and written in most passes, like the
// idle count: it starts a cache line (nothing before it shares the line;
// what follows it there is the linker's choice).
extern std::uint32_t seed;
inline void srand(std::uint16_t s) { seed = s; }
// The next number, 0 to 32767: bits 16 to 30 of the 32-bit linear congruential
// state after one step.
inline std::int16_t rand() {
  seed = seed * 214013u + 2531011u;
  return static_cast<std::int16_t>((seed >> 16) & 0x7FFF);
}

// The console's input state, for tests and fuzzing.
struct Console {
  static constexpr int maxline = 127;  // characters a typed line may hold
  char buf[maxline + 1] = {};          // the line and its "\n"
  int len = 0, pos = 0;                // characters held, characters taken
  bool eof = false;                    // a Ctrl-Z was typed: end of file for good
  // Where each character of the line being typed was echoed, so Backspace
  // can put the cursor back even across a wrap. Rows count scrolls, so a
  // scroll during the line keeps them right.
  int echorow[maxline] = {}, echocol[maxline] = {};
};
extern Console con;

}  // namespace rt
