// The replay script: what the scripted host does, read in full before the run.
//
//   time SECONDS   what the clock reads (first directive only)
//   idle N         the next N key tests that find no key report none
//   keys "TEXT"    key presses, with \r \b \t \e \\ \" \xHH escapes;
//                  \x00 and the next character make one extended key
//   snap FILE      write the screen to FILE as an indexed PNG; FILE is the
//                  rest of the line before a comment
//   snap "FILE" [WxH]
//                  the same with FILE in double quotes (escapes as keys,
//                  blanks and # its own), scaled to W x H if a size follows
//   record FILE FRAMES [PASSES] [WxH] [DELAYcs]
//                  an animated GIF of FRAMES frames, each the screen after
//                  PASSES more key tests (default 10 x DELAY, the default
//                  speed), shown DELAY centiseconds (default 2); FILE one
//                  word or quoted as for snap; the options in any order
//
// One directive a line, "#" starts a comment, blank lines are ignored, a
// UTF-8 byte-order mark at the start is skipped. A script holds at most
// maxscript bytes and a line at most maxline: far more than any real script,
// and a bound on what a stray input (a device, a binary) can make it read.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "hosts/shared/scripted/scripted.h"

namespace script {

constexpr std::size_t maxscript = 64u << 20;  // 64 MiB
constexpr std::size_t maxline = 1u << 20;     // 1 MiB

// Script text as an error message may quote it: printable ASCII as it is,
// every other byte as \xHH, at most about 40 characters.
std::string quote(std::string_view text);

// A file name as a message shows it: as a snap directive would spell it (in
// double quotes, with \" and \\, when it holds a blank or a # or begins
// with a quote), then through quote().
std::string name(std::string_view file);

struct Error {
  long line;
  std::string what;
};

// Reads a whole script; on a malformed one returns false and says where.
// The directives become the scripted host's steps, each with its line.
bool parse(std::string_view text, scripted::Script& out, Error& err);

}  // namespace script
