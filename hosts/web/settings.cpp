#include "hosts/web/settings.h"

#include "hosts/shared/input/pictures.h"
#include "hosts/shared/input/switches.h"
#include "hosts/shared/pace/pacing.h"

#include <string>

namespace web {

namespace {

// Text of the address as a message shows it: printable ASCII, at most 40
// characters, anything else as '?'.
std::string shown(std::string_view v) {
  std::string out;
  for (char c : v.substr(0, 40)) out += (c >= 32 && c <= 126) ? c : '?';
  return v.size() > 40 ? out + "..." : out;
}

std::string lower(std::string_view v) {
  std::string out(v);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

int hexdigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A name or value as the browser encoded it: %HH a byte, + a blank. False
// for a % not followed by two hex digits, and for %00, which no setting holds.
bool decode(std::string_view v, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '+') {
      out += ' ';
    } else if (v[i] != '%') {
      out += v[i];
    } else {
      const int a = i + 1 < v.size() ? hexdigit(v[i + 1]) : -1;
      const int b = i + 2 < v.size() ? hexdigit(v[i + 2]) : -1;
      if (a < 0 || b < 0 || (a == 0 && b == 0)) return false;
      out += static_cast<char>(a * 16 + b);
      i += 2;
    }
  }
  return true;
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
    std::string name, value;
    if (!decode(pair.substr(0, eq), name) ||
        !decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), value)) {
      err = "a bad escape in \"" + shown(pair) + "\": % takes two hex digits, and never 00";
      return false;
    }
    if (name == "speed") {
      const std::int64_t n = window::parsespeed(value.c_str());
      if (n < 0) {
        err = "speed must be a number of passes a second from 1 to 1000000000, or max (not \"" + shown(value) + "\")";
        return false;
      }
      t.speed = n;
    } else if (name == "flash-guard") {
      const int b = switches::parse(value);
      if (b < 0) {
        err = "flash-guard must be on or off (not \"" + shown(value) + "\")";
        return false;
      }
      t.guard = b == 1;
    } else if (name == "display") {
      const bool random = lower(value) == "random";
      const int n = random ? randomly : pictures::find(value);
      if (!random && n < 1) {
        err = "display must be 1 to 8, a display's name (shades, windows, weave, scribble, random-walk-1, "
              "random-walk-2, texture, twinkle) or random, not \"" + shown(value) + "\"";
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
