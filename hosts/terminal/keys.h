// The keys a terminal sends, pure: the bytes read from it turned into the
// PC's keys (hosts/shared/input/pckeys.h) and the keys the host keeps, the
// escape sequences of xterm, rxvt and the Linux console alike, and the
// terminal's answers to the host's questions told apart from keys.
#pragma once
#include <cstdint>

namespace term {

struct Key {
  enum Kind {
    pc,      // a key for the program: code
    help,    // F1: the keys, over the picture
    slower,  // Ctrl+F11
    faster,  // Ctrl+F12
    other,   // a key the PC has no code for (a saver still ends on it)
    synced,  // the terminal's answer: it keeps synchronized updates (code 1) or not (0)
    answered,  // the terminal's answer to the attributes asked, which comes after every other answer
  } kind = pc;
  int code = 0;
};

class Keys {
 public:
  // How long an Esc waits for the rest of a sequence before it is the Esc
  // key itself, in nanoseconds.
  static constexpr std::int64_t escwait = 50000000;

  // The bytes read at now: the keys they complete, at most max of them,
  // into out; how many. A sequence not yet complete is kept for the next.
  int feed(const char* bytes, int n, std::int64_t now, Key* out, int max);
  // At now, with nothing more read: an Esc alone for escwait is the key.
  int idle(std::int64_t now, Key* out, int max);
  // When idle next has something to say (0: nothing waits).
  std::int64_t due() const { return state_ == esc ? escat_ + escwait : 0; }

 private:
  enum State { ground, esc, csi, ss3, linux } state_ = ground;
  void sequence(unsigned char final, Key* out, int& k, int max);
  char seq_[32] = {};  // the parameters and intermediates of a control sequence
  int len_ = 0;
  std::int64_t escat_ = 0;
};

// The keys F1 shows.
extern const char* const helptext;

}  // namespace term
