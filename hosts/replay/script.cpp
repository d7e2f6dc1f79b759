#include "hosts/replay/script.h"

#include <cstdint>
#include <vector>

#include "hosts/shared/formats/gif.h"
#include "hosts/shared/formats/snapshot.h"
#include "hosts/shared/pace/pacing.h"
#include "machine/frame.h"

namespace script {

namespace {

constexpr std::size_t keyboard = 256;  // keys the keyboard buffer holds

bool blank(char ch) { return ch == ' ' || ch == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The text before a comment.
std::string_view uncomment(std::string_view s) {
  const auto h = s.find('#');
  return h == std::string_view::npos ? s : s.substr(0, h);
}

// A whole decimal number within lo..hi, nothing else but blanks around it.
bool number(std::string_view s, bool sign, std::int64_t lo, std::int64_t hi, std::int64_t& v) {
  s = trim(s);
  bool neg = false;
  if (sign && !s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  std::uint64_t u = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return false;
    const auto d = static_cast<std::uint64_t>(ch - '0');
    if (u > (UINT64_MAX - d) / 10) return false;  // the value, not the digit count, is checked
    u = u * 10 + d;
  }
  if (u > static_cast<std::uint64_t>(INT64_MAX)) return false;
  v = neg ? -static_cast<std::int64_t>(u) : static_cast<std::int64_t>(u);
  return v >= lo && v <= hi;
}

int hexdigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// What may stand unescaped between the quotes: printable ASCII only (keys),
// or bytes 128 to 255 too (file names, so that a UTF-8 name reads as itself).
enum class Raw { ascii, bytes };

// A text in double quotes at the start of s: its bytes, with the escapes \r
// \b \t \e \\ \" \xHH, and in end where the rest of the line begins, just
// after the closing quote.
bool quoted(std::string_view s, Raw raw, std::string& bytes, std::size_t& end, std::string& why) {
  std::size_t i = 1;
  for (;;) {
    if (i >= s.size()) {
      why = "unterminated string";
      return false;
    }
    const char ch = s[i++];
    if (ch == '"') break;
    if (ch != '\\') {
      const auto u = static_cast<unsigned char>(ch);
      if (u < 32 || u == 127 || (u > 127 && raw == Raw::ascii)) {
        why = raw == Raw::ascii ? "a character that is not printable ASCII; write it as \\xHH"
                                : "a control character; write it as \\xHH";
        return false;
      }
      bytes.push_back(ch);
      continue;
    }
    if (i >= s.size()) {
      why = "unterminated string";
      return false;
    }
    const char e = s[i++];
    switch (e) {
      case 'r': bytes.push_back(13); break;
      case 'b': bytes.push_back(8); break;
      case 't': bytes.push_back(9); break;
      case 'e': bytes.push_back(27); break;
      case '\\': bytes.push_back('\\'); break;
      case '"': bytes.push_back('"'); break;
      case 'x': {
        const int h1 = i < s.size() ? hexdigit(s[i]) : -1;
        const int h2 = i + 1 < s.size() ? hexdigit(s[i + 1]) : -1;
        if (h1 < 0 || h2 < 0) {
          why = "bad escape: \\x needs two hex digits";
          return false;
        }
        bytes.push_back(static_cast<char>(h1 * 16 + h2));
        i += 2;
        break;
      }
      default:
        why = "bad escape: \\" + quote(std::string_view(&e, 1));
        return false;
    }
  }
  end = i;
  return true;
}

// The quoted text of a keys directive, as key presses.
bool keytext(std::string_view s, std::vector<std::uint16_t>& out, std::string& why) {
  s = trim(s);
  if (s.empty() || s[0] != '"') {
    why = "keys needs a quoted text";
    return false;
  }
  std::string bytes;
  std::size_t end = 0;
  if (!quoted(s, Raw::ascii, bytes, end, why)) return false;
  const std::string_view rest = trim(uncomment(s.substr(end)));
  if (!rest.empty()) {
    why = "text after the closing quote";
    return false;
  }
  for (std::size_t j = 0; j < bytes.size(); ++j) {
    const auto b = static_cast<unsigned char>(bytes[j]);
    if (b != 0) {
      out.push_back(b);
      continue;
    }
    if (j + 1 == bytes.size()) {
      why = "\\x00 must be followed by the scan code of an extended key";
      return false;
    }
    out.push_back(static_cast<std::uint16_t>(vga::ext | static_cast<unsigned char>(bytes[++j])));
  }
  return true;
}

// A snapshot's size, WIDTHxHEIGHT with each from 1 to files::maxside.
bool size(std::string_view s, int& w, int& h, std::string& why) {
  const auto x = s.find('x');
  bool shaped = x != std::string_view::npos && x > 0 && x + 1 < s.size();
  for (std::size_t i = 0; shaped && i < s.size(); ++i) shaped = i == x || (s[i] >= '0' && s[i] <= '9');
  if (!shaped) {
    why = "'" + quote(s) + "' after the file name; only a size such as 1280x960 may follow it";
    return false;
  }
  std::int64_t vw = 0, vh = 0;
  if (!number(s.substr(0, x), false, 1, files::maxside, vw) ||
      !number(s.substr(x + 1), false, 1, files::maxside, vh)) {
    why = "size " + quote(s) + ": width and height must each be from 1 to " + std::to_string(files::maxside);
    return false;
  }
  w = static_cast<int>(vw);
  h = static_cast<int>(vh);
  return true;
}

// A file name in double quotes at the start of s, with the escapes of keys;
// end is where the closing quote leaves off. Never empty, never with a NUL.
bool quotedname(std::string_view s, std::string& file, std::size_t& end, std::string& why) {
  if (!quoted(s, Raw::bytes, file, end, why)) return false;
  if (file.empty()) {
    why = "an empty file name";
    return false;
  }
  if (file.find('\0') != std::string::npos) {
    why = "a file name cannot hold \\x00";
    return false;
  }
  return true;
}

// What follows snap: a file name, either the rest of the line before a
// comment (less a size at its end), or in double quotes (with the escapes
// of keys, and so free to hold blanks and #); then an optional size.
bool snaparg(std::string_view s, scripted::Step& d, std::string& why) {
  s = trim(s);
  if (s.empty() || s[0] != '"') {
    std::string_view name = trim(uncomment(s));
    // A last word shaped as a size (digits, x, digits) after a blank is the
    // size, as after a quoted name: "snap a.png 640x480" never makes a file
    // of that name by accident (one that is wanted takes the quotes).
    std::size_t b = name.size();
    while (b > 0 && !blank(name[b - 1])) --b;
    const std::string_view last = name.substr(b);
    const auto x = last.find('x');
    bool shaped = b > 0 && x != std::string_view::npos && x > 0 && x + 1 < last.size();
    for (std::size_t i = 0; shaped && i < last.size(); ++i) shaped = i == x || (last[i] >= '0' && last[i] <= '9');
    if (shaped) {
      if (!size(last, d.w, d.h, why)) return false;
      name = trim(name.substr(0, b));
    }
    d.file = std::string(name);
    if (d.file.empty()) {
      why = "snap needs a file name";
      return false;
    }
    return true;
  }
  std::size_t end = 0;
  if (!quotedname(s, d.file, end, why)) return false;
  const std::string_view rest = trim(uncomment(s.substr(end)));
  return rest.empty() || size(rest, d.w, d.h, why);
}

// What follows record: a file name, one word or in double quotes as for
// snap, the number of frames, then in any order the passes before each
// frame, a size and a delay such as 4cs.
bool recordarg(std::string_view s, scripted::Step& d, std::string& why) {
  s = trim(s);
  std::string_view rest;
  if (s.empty() || s[0] != '"') {
    s = trim(uncomment(s));
    std::size_t e = 0;
    while (e < s.size() && !blank(s[e])) ++e;
    d.file = std::string(s.substr(0, e));
    if (d.file.empty()) {
      why = "record needs a file name and a number of frames";
      return false;
    }
    rest = s.substr(e);
  } else {
    std::size_t end = 0;
    if (!quotedname(s, d.file, end, why)) return false;
    rest = uncomment(s.substr(end));
  }
  std::vector<std::string_view> words;
  rest = trim(rest);
  while (!rest.empty()) {
    std::size_t e = 0;
    while (e < rest.size() && !blank(rest[e])) ++e;
    words.push_back(rest.substr(0, e));
    rest = trim(rest.substr(e));
  }
  if (words.empty()) {
    why = "record needs a number of frames after the file name";
    return false;
  }
  if (!number(words[0], false, 1, INT32_MAX, d.n)) {
    why = "bad number of frames '" + quote(words[0]) + "': from 1 to 2^31 - 1";
    return false;
  }
  bool passes = false, sized = false, delayed = false;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string_view t = words[i];
    const bool digits = t.find_first_not_of("0123456789") == std::string_view::npos;
    if (digits && !passes) {
      if (!number(t, false, 0, INT64_MAX, d.passes)) {
        why = "bad number of passes: from 0 to 2^63 - 1";
        return false;
      }
      passes = true;
    } else if (t.size() > 2 && t.substr(t.size() - 2) == "cs" && !delayed) {
      std::int64_t v = 0;
      if (!number(t.substr(0, t.size() - 2), false, gif::mindelay, gif::maxdelay, v)) {
        why = "delay " + quote(t) + ": from 2cs to 65535cs (browsers show a shorter one as 10cs)";
        return false;
      }
      d.delay = static_cast<int>(v);
      delayed = true;
    } else if (const auto x = t.find('x'); x != std::string_view::npos && x > 0 && x + 1 < t.size() &&
                                             t.find_first_not_of("0123456789x") == std::string_view::npos &&
                                             t.find('x', x + 1) == std::string_view::npos && !sized) {
      if (!size(t, d.w, d.h, why)) return false;
      sized = true;
    } else {
      why = "'" + quote(t) +
            "' after the frames; only the passes a frame, a size such as 640x480 and a delay such as 4cs may "
            "follow, each once";
      return false;
    }
  }
  if (!delayed) d.delay = gif::mindelay;
  // The normal speed's share of a frame.
  static_assert(pace::normal % 100 == 0, "a centisecond's share is whole");
  if (!passes) d.passes = pace::normal / 100 * static_cast<std::int64_t>(d.delay);
  return true;
}

}  // namespace

std::string quote(std::string_view text) {
  constexpr std::size_t most = 40;
  std::string q;
  for (std::size_t i = 0; i < text.size() && i < most; ++i) {
    const auto ch = static_cast<unsigned char>(text[i]);
    if (ch >= 32 && ch <= 126) {
      q += static_cast<char>(ch);
    } else {
      constexpr char hex[] = "0123456789abcdef";
      q += "\\x";
      q += hex[ch >> 4];
      q += hex[ch & 15];
    }
  }
  if (text.size() > most) q += "...";
  return q;
}

std::string name(std::string_view file) {
  if (file.find_first_of(" \t#") == std::string_view::npos && (file.empty() || file[0] != '"')) return quote(file);
  std::string spelt;
  for (char ch : file) {
    if (ch == '"' || ch == '\\') spelt += '\\';
    spelt += ch;
  }
  return '"' + quote(spelt) + '"';
}

bool parse(std::string_view text, scripted::Script& out, Error& err) {
  out = scripted::Script{};
  // Lines are counted in 64 bits, though a script within its bound has fewer
  // than 2^31 of them.
  long line = 0;
  bool any = false;  // a directive has been read
  auto fail = [&](std::string what) {
    err = Error{line, std::move(what)};
    return false;
  };
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a UTF-8 byte-order mark
  if (text.size() > maxscript) {
    line = 1;
    for (std::size_t i = 0; i < maxscript; ++i) line += text[i] == '\n';
    return fail("the script is longer than 64 MiB, the most it may hold");
  }
  while (!text.empty()) {
    ++line;
    const auto nl = text.find('\n');
    std::string_view l = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (l.size() > maxline) return fail("a line longer than 1 MiB, the most a line may hold");
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);  // CRLF line ends
    if (l.find('\0') != std::string_view::npos) return fail("a NUL byte");
    l = trim(l);
    if (l.empty() || l[0] == '#') continue;
    std::size_t w = 0;
    while (w < l.size() && !blank(l[w]) && l[w] != '#') ++w;
    const std::string_view word = l.substr(0, w), arg = l.substr(w);
    scripted::Step d;
    d.line = line;
    if (word == "time") {
      if (any) return fail("time must be the first directive");
      std::int64_t v;
      if (!number(uncomment(arg), true, INT32_MIN, INT32_MAX, v))
        return fail("bad number: time takes seconds as a 32-bit signed integer");
      out.time = static_cast<std::int32_t>(v);
      any = true;
      continue;
    }
    if (word == "idle") {
      if (!number(uncomment(arg), false, 0, INT64_MAX, d.n))
        return fail("bad number: idle takes a count from 0 to 2^63 - 1");
    } else if (word == "keys") {
      d.kind = scripted::Step::keys;
      std::string why;
      if (!keytext(arg, d.press, why)) return fail(why);
      if (d.press.size() > keyboard)
        return fail(std::to_string(d.press.size()) + " keys; the keyboard buffer holds " + std::to_string(keyboard) +
                    ", so the rest would be lost");
    } else if (word == "snap") {
      d.kind = scripted::Step::snap;
      std::string why;
      if (!snaparg(arg, d, why)) return fail(why);
    } else if (word == "record") {
      d.kind = scripted::Step::record;
      std::string why;
      if (!recordarg(arg, d, why)) return fail(why);
    } else {
      return fail("unknown directive '" + quote(word) + "'");
    }
    any = true;
    out.steps.push_back(std::move(d));
  }
  return true;
}

}  // namespace script
