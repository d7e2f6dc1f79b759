// What every program does with its standard streams and with text from
// outside it before that text reaches a terminal.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

namespace streams {

// At the very start of main, once SIGPIPE is ignored: each of file
// descriptors 0, 1 and 2 that is closed is opened on /dev/null, so that no
// file the program opens later (an X connection, a recording) takes its
// number and gets the program's messages written into it.
void guard();
// Whether fd (0 to 2) was closed when guard() ran.
bool wasclosed(int fd);

// Flushes f and says whether all that was written to it arrived: false
// with the system's reason when a write failed (a full disk, a reader that
// has gone) or its descriptor was closed at the start.
bool flushed(std::FILE* f, std::string& why);

// Text from outside (the command line, the environment, a folder's name)
// as a message shows it: printable ASCII and well-formed UTF-8 of printable
// characters as they are, every other byte (control characters, DEL, the
// C1 controls, bytes that are not UTF-8) as \xHH, so nothing in it acts on
// the terminal.
std::string printable(std::string_view text);

}  // namespace streams
