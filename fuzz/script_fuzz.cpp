// Any bytes as a replay script: either a clear error with a line number
// within the script, or directives that are well formed.
#include <cstdint>
#include <string_view>

#include "hosts/replay/script.h"
#include "machine/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  int lines = 0;
  for (char ch : text) lines += ch == '\n';
  lines += !text.empty() && text.back() != '\n';
  scripted::Script sc;
  script::Error err{};
  if (!script::parse(text, sc, err)) {
    if (err.line < 1 || err.line > lines || err.what.empty()) __builtin_trap();
    return 0;
  }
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
      case scripted::Step::snap:
        if (d.file.empty() || d.file.find('#') != std::string::npos || d.file.front() == ' ' ||
            d.file.back() == ' ')
          __builtin_trap();
        break;
      case scripted::Step::hook:
        __builtin_trap();  // never made by the parser
    }
  }
  return 0;
}
