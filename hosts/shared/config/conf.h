// A settings file of "name = value" lines, as every host may read one (the
// window's lumivex.conf, its remembered choices): the lines taken apart,
// nothing more. What a name means and what it takes is the reader's.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace conf {

// One setting, on line `line` (from 1).
struct Entry {
  int line = 0;
  std::string name, value;
};

// A line that is neither a setting, a comment nor blank.
struct Fault {
  int line = 0;
  std::string what;
};

struct Text {
  std::vector<Entry> entries;  // in the order of the lines
  std::vector<Fault> faults;
};

// The lines of a settings file: "name = value", blanks (spaces and tabs)
// around the name and around the value dropped; the value is the rest of the
// line, a # in it included, and may be empty. A line whose first character
// other than a blank is # is a comment; a blank line is nothing. A line ends
// at \n, a \r before it dropped. Faults: a line with no =, a name that is
// not lower-case letters, digits and -, a control character or a NUL.
Text parse(std::string_view text);

// The most a settings file may hold; a longer one is refused unread.
constexpr std::size_t most = 65536;

// Reads the file at path into text: true with the text, or with none when
// there is no file there (nothing at the path, or a folder on the way that
// is missing, is not one or cannot be searched); false with the system's
// reason when something is there that cannot be read (a folder, a FIFO, no
// permission) or is longer than most.
bool read(const std::string& path, std::string& text, std::string& why);

}  // namespace conf
