// The replay script: what the scripted host does, read in full before the run.
//
//   time SECONDS   what the clock reads (first directive only)
//   idle N         the next N key tests that find no key report none
//   keys "TEXT"    key presses, with \r \b \t \e \\ \" \xHH escapes;
//                  \x00 and the next character make one extended key
//   snap FILE      write the screen to FILE as an indexed PNG
//
// One directive a line, "#" starts a comment, blank lines are ignored.
#pragma once
#include <string>
#include <string_view>

#include "hosts/common/scripted.h"

namespace script {

struct Error {
  int line;
  std::string what;
};

// Reads a whole script; on a malformed one returns false and says where.
// The directives become the scripted host's steps, each with its line.
bool parse(std::string_view text, scripted::Script& out, Error& err);

}  // namespace script
