// The words a switch takes, wherever it is set (a command line, a variable,
// the page's address): 1, on, yes, true or 0, off, no, false, in any case.
#pragma once
#include <string_view>

namespace switches {

// What a switch takes, as the messages of an option or a file say it, and
// as those of a variable say it.
inline constexpr const char* words = "on or off (or 1, yes, true; 0, no, false)";
inline constexpr const char* variablewords = "1 or 0 (also on/off, yes/no, true/false)";

// 1 for on, 0 for off, -1 for neither.
inline int parse(std::string_view v) {
  auto is = [&](std::string_view w) {
    if (v.size() != w.size()) return false;
    for (std::size_t i = 0; i < v.size(); ++i) {
      const char c = v[i] >= 'A' && v[i] <= 'Z' ? static_cast<char>(v[i] - 'A' + 'a') : v[i];
      if (c != w[i]) return false;
    }
    return true;
  };
  if (is("1") || is("on") || is("yes") || is("true")) return 1;
  if (is("0") || is("off") || is("no") || is("false")) return 0;
  return -1;
}

}  // namespace switches
