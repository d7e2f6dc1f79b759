#include "hosts/web/settings.h"

#include "hosts/shared/input/pictures.h"
#include "hosts/shared/pace/pacing.h"

namespace web {

namespace {

// 1 for on, 0 for off, -1 for neither; as the window's switches, any case.
int flag(std::string_view v) {
  std::string f;
  for (char c : v) f += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (f == "1" || f == "on" || f == "yes" || f == "true") return 1;
  if (f == "0" || f == "off" || f == "no" || f == "false") return 0;
  return -1;
}

// Text of the address as a message shows it: printable ASCII, at most 40
// characters, anything else as '?'.
std::string shown(std::string_view v) {
  std::string out;
  for (char c : v.substr(0, 40)) out += (c >= 32 && c <= 126) ? c : '?';
  return v.size() > 40 ? out + "..." : out;
}

}  // namespace

bool fromquery(std::string_view q, Settings& s, std::string& err) {
  Settings t = s;
  while (!q.empty()) {
    const auto amp = q.find('&');
    const std::string_view pair = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    const std::string_view name = pair.substr(0, eq);
    const std::string value(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (name == "speed") {
      const std::int64_t n = window::parsespeed(value.c_str());
      if (n < 0) {
        err = "speed must be a number of passes a second from 1 to 1000000000, or max (not \"" + shown(value) + "\")";
        return false;
      }
      t.speed = n;
    } else if (name == "flash-guard") {
      const int b = flag(value);
      if (b < 0) {
        err = "flash-guard must be on or off (not \"" + shown(value) + "\")";
        return false;
      }
      t.guard = b == 1;
    } else if (name == "display") {
      const int n = pictures::find(value);
      if (n < 1) {
        err = "display must be 1 to 8 or a display's name (shades, windows, weave, scribble, random-walk-1, "
              "random-walk-2, texture, twinkle), not \"" + shown(value) + "\"";
        return false;
      }
      t.display = n;
    } else {
      err = "unknown setting \"" + shown(name) + "\": the page takes speed, flash-guard and display";
      return false;
    }
  }
  s = t;
  return true;
}

}  // namespace web
