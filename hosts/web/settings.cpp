#include "hosts/web/settings.h"

#include "hosts/shared/input/pictures.h"
#include "hosts/shared/input/switches.h"
#include "hosts/shared/pace/pacing.h"
#include "hosts/shared/streams/streams.h"

#include <string>

namespace web {

namespace {

// Text of the address as a message quotes it: escaped as every message
// escapes outside text (streams::printable), and the page's notice kept to
// a line: at most its first 40 bytes, cut between characters, then "...".
std::string quoted(std::string_view v) {
  constexpr std::size_t most = 40;
  if (v.size() <= most) return streams::printable(v);
  std::size_t n = most;
  // not within a UTF-8 character: back past its continuation bytes
  for (int back = 0; back < 3 && (static_cast<unsigned char>(v[n]) & 0xC0) == 0x80; ++back) --n;
  return streams::printable(v.substr(0, n)) + "...";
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
      err = "a bad escape in \"" + quoted(pair) + "\": % takes two hex digits, and never 00";
      return false;
    }
    if (name == "speed") {
      if (!pace::parsespeed(value.c_str(), t.speed)) {
        err = std::string("speed must be ") + pace::speeds + ", not \"" + quoted(value) + "\"";
        return false;
      }
    } else if (name == "flash-guard") {
      const int b = switches::parse(value);
      if (b < 0) {
        err = std::string("flash-guard must be ") + switches::words + ", not \"" + quoted(value) + "\"";
        return false;
      }
      t.guard = b == 1;
    } else if (name == "display") {
      if (!pictures::choose(value, t.display)) {
        err = std::string("display must be ") + pictures::choices + ", not \"" + quoted(value) + "\"";
        return false;
      }
    } else {
      err = "unknown setting \"" + quoted(name) + "\": the page takes speed, flash-guard and display";
      return false;
    }
  }
  s = t;
  return true;
}

}  // namespace web
