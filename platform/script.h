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
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace script {

struct Directive {
  enum Kind { idle, keys, snap } kind;
  int line;                       // where it stands in the script
  std::int64_t n = 0;             // idle
  std::vector<std::uint16_t> k;   // keys, as the keyboard buffer holds them
  std::string file;               // snap
};

struct Script {
  std::optional<std::int32_t> time;
  std::vector<Directive> steps;
};

struct Error {
  int line;
  std::string what;
};

// Reads a whole script; on a malformed one returns false and says where.
bool parse(std::string_view text, Script& out, Error& err);

}  // namespace script
