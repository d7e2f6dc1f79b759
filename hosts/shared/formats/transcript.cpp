/*
 * Grows the replay script in one string, leaving the last keys line without its closing quote so
 * that more keys can join it; reading closes that line in a copy only.
 */
#include "hosts/shared/formats/transcript.h"

#include <cstdio>

#include "machine/frame.h"

namespace transcript {

void Transcript::start(std::int32_t time) {
  text_ = "time " + std::to_string(time) + "\n";
  noted_ = 0;
  inkeys_ = false;
}

void Transcript::idle(std::string& out, std::int64_t noted, std::int64_t used) {
  if (used > noted) out += "idle " + std::to_string(used - noted) + "\n";
}

void Transcript::key(std::int64_t used, std::uint16_t key) {
  // After start, keys at 5, 5 and 9 tests give idle 5, one line of two keys, idle 4 and a second
  // line.
  if (used != noted_ || !inkeys_) {
    if (inkeys_) text_ += "\"\n";
    idle(text_, noted_, used);
    noted_ = used;
    text_ += "keys \"";
    inkeys_ = true;
  }
  auto hex = [&](unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "\\x%02x", v & 0xFFu);
    text_ += b;
  };
  if (key & vga::ext) {
    hex(0);
    hex(key);
  } else if (key == '"' || key == '\\') {
    text_ += '\\';
    text_ += static_cast<char>(key);
  } else if (key >= 32 && key <= 126) {
    text_ += static_cast<char>(key);
  } else {
    hex(key);
  }
}

std::string Transcript::upto(std::int64_t used) const { return upto(mark(), used); }

// Until the next start, text_ is only appended to, so its first m.size characters stay the script
// as marked.
std::string Transcript::upto(const Mark& m, std::int64_t used) const {
  std::string out = text_.substr(0, m.size);
  if (m.inkeys) out += "\"\n";
  idle(out, m.noted, used);
  return out;
}

}  // namespace transcript
