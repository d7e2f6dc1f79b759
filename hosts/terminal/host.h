// The terminal host of lumivex: the program's frames drawn into the terminal
// on standard output, its keys read from standard input, on the program's
// one thread. main owns the one Host; the host:: functions act on it.
#pragma once
#include <memory>
#include <string>

#include "hosts/terminal/settings.h"
#include "hosts/terminal/tty.h"

namespace term {

class Host {
 public:
  Host();
  ~Host();
  // Sets the terminal up for the run and catches the signals that end it;
  // notatty or failed, with why, when it cannot.
  tty::Opened open(const Settings& s, std::string& why);
  // The one way out, from every end: the run written as a script when
  // asked, the terminal put back as it was, what was written said when
  // asked, and the exit with status.
  [[noreturn]] void end(int status);

  struct State;
  State& state() { return *s_; }

 private:
  std::unique_ptr<State> s_;
};

}  // namespace term
