// Any bytes as a replay script: either a clear error with a line number
// within the script, or directives that are well formed.
#include <cstdint>
#include <string_view>
#include <vector>

#include "hosts/shared/formats/gif.h"
#include "hosts/shared/formats/snapshot.h"
#include "hosts/replay/script.h"
#include "machine/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  int lines = 0;
  std::vector<std::size_t> starts{0};  // where each line begins
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') ++lines, starts.push_back(i + 1);
  lines += !text.empty() && text.back() != '\n';
  scripted::Script sc;
  script::Error err{};
  if (!script::parse(text, sc, err)) {
    if (err.line < 1 || err.line > lines || err.what.empty()) __builtin_trap();
    return 0;
  }
  // A name with no NUL, and a size whole and within bounds or none at all.
  auto nameandsize = [](const scripted::Step& d) {
    return !d.file.empty() && d.file.find('\0') == std::string::npos && (d.w == 0) == (d.h == 0) && d.w >= 0 &&
           d.w <= files::maxside && d.h >= 0 && d.h <= files::maxside;
  };
  // Whether the step's line gives its name in quotes after the directive.
  auto quotedafter = [&](const scripted::Step& d, std::string_view directive) {
    std::string_view l = text.substr(starts[d.line - 1]);
    l = l.substr(0, l.find('\n'));
    const auto arg = l.find_first_not_of(" \t", l.find(directive) + directive.size());
    return arg != std::string_view::npos && l[arg] == '"';
  };
  long last = 0;
  for (const auto& d : sc.steps) {
    if (d.line <= last || d.line > lines) __builtin_trap();
    last = d.line;
    switch (d.kind) {
      case scripted::Step::idle:
        if (d.n < 0) __builtin_trap();
        break;
      case scripted::Step::keys:
        for (auto k : d.press)
          if (k > (vga::ext | 0xFF) || k == 0) __builtin_trap();
        break;
      case scripted::Step::snap: {
        // A name never holds a NUL, and a size is given whole, within
        // bounds, or not at all. Only a quoted name may hold # or begin or
        // end with a blank; an unquoted one with a size had it after a
        // blank, so it is the name that ended before that blank.
        if (!nameandsize(d)) __builtin_trap();
        const bool inquotes = quotedafter(d, "snap");
        if (!inquotes && (d.file.find('#') != std::string::npos || d.file.front() == ' ' || d.file.back() == ' ' ||
                          d.file.front() == '\t' || d.file.back() == '\t'))
          __builtin_trap();
        if (!inquotes && d.w != 0) {
          std::string_view l = text.substr(starts[d.line - 1]);
          l = l.substr(0, l.find('\n'));
          l = l.substr(0, l.find('#'));
          if (l.find(d.file) == std::string_view::npos || l.find(d.file) + d.file.size() >= l.size()) __builtin_trap();
        }
        break;
      }
      case scripted::Step::record: {
        // At least one frame, passes never negative, a delay a browser plays
        // as written, a size whole and within bounds or none, and a name as
        // for snap; an unquoted one is a single word.
        if (d.n < 1 || d.n > INT32_MAX || d.passes < 0 || d.delay < gif::mindelay || d.delay > gif::maxdelay ||
            !nameandsize(d))
          __builtin_trap();
        if (!quotedafter(d, "record") && d.file.find_first_of(" \t#") != std::string::npos) __builtin_trap();
        break;
      }
      case scripted::Step::hook:
        __builtin_trap();  // never made by the parser
    }
  }
  return 0;
}
