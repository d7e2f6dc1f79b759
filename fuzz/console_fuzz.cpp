// Random key streams through key tests, getch, the flush and fgets, with atoi
// on the result. Two runs per input: one of arbitrary operations, checking
// that everything stays within its bounds, and one of line reads alone,
// checking each line against a plain reading of the editing rules.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hosts/shared/scripted/scripted.h"
#include "machine/adapter.h"
#include "machine/gfx.h"
#include "machine/host.h"
#include "machine/rt.h"

namespace {

struct End {
  int status;
};

// The scripted host's steps for a key stream: runs of up to 256 keys (a 0
// and the next byte make one extended key), and in the arbitrary run, where
// a byte is odd, a grant of idle key tests instead.
std::vector<scripted::Step> steps(const std::uint8_t* p, std::size_t n, bool granting) {
  std::vector<scripted::Step> out;
  std::size_t i = 0;
  while (i < n) {
    scripted::Step s;
    if (granting && (p[i] & 1)) {
      s.kind = scripted::Step::idle;
      s.n = p[i++] >> 1;
      out.push_back(std::move(s));
      continue;
    }
    s.kind = scripted::Step::keys;
    while (i < n && s.press.size() < vga::Keys::cap) {
      std::uint16_t k = p[i++];
      if (k == 0 && i < n) k = static_cast<std::uint16_t>(vga::ext | p[i++]);
      s.press.push_back(k);
    }
    out.push_back(std::move(s));
  }
  return out;
}

void check() {
  const vga::Adapter& a = vga::adapter;
  if (a.keys.n < 0 || a.keys.n > vga::Keys::cap) __builtin_trap();
  if (rt::con.len < 0 || rt::con.len > rt::Console::maxline + 1) __builtin_trap();
  if (rt::con.pos < 0 || rt::con.pos > rt::con.len) __builtin_trap();
  if (a.row < 0 || a.row >= a.rows() || a.col < 0 || a.col >= a.cols()) __builtin_trap();
}

// The rules read plainly: what a typed line holds.
struct Plain {
  std::vector<std::uint16_t> keys;
  std::size_t next = 0;
  std::string buf;
  std::size_t pos = 0;
  bool eof = false;
  // false when the keys ran out, as the real run ends there too
  bool refill() {
    std::string line;
    for (;;) {
      if (next == keys.size()) return false;
      const std::uint16_t k = keys[next++];
      if (k & vga::ext) continue;
      if (k == 3) return false;  // Ctrl-C: the run ends
      if (k == 13) { buf = line + "\n"; pos = 0; return true; }
      if (k == 26) { buf = line; pos = 0; eof = true; return true; }
      if (k == 8) { if (!line.empty()) line.pop_back(); continue; }
      if (k == 27) { line.clear(); continue; }
      if ((k == '\t' || (k >= 32 && k <= 126)) && line.size() < 127) line += static_cast<char>(k);
    }
  }
  // what fgets(s, 7) gives; nullopt-like via ok
  bool fgets(std::string& out, bool& ok) {
    out.clear();
    while (out.size() < 6) {
      if (pos == buf.size()) {
        if (eof) break;
        if (!refill()) return false;
        continue;
      }
      const char ch = buf[pos++];
      out += ch;
      if (ch == '\n') break;
    }
    ok = !out.empty();
    return true;
  }
};

}  // namespace

namespace host {
void quit(int status) { throw End{status}; }
}  // namespace host

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t half = size / 2;
  // 1: arbitrary operations from the first half, keys from the second.
  vga::adapter = vga::Adapter{};
  vga::idle = 0;
  rt::con = rt::Console{};
  scripted::load({std::nullopt, steps(data + half, size - half, true)});
  gfx::_setvideomode(14);
  rt::printf("=");
  try {
    for (std::size_t i = 0; i < half; ++i) {
      char ich[7];
      std::memset(ich, 'z', sizeof ich);
      switch (data[i] % 4) {
        case 0: rt::kbhit(); break;
        case 1: rt::getch(); break;
        case 2: rt::fflush(rt::in); break;
        case 3:
          if (rt::fgets(ich, 7, rt::in)) {
            if (!std::memchr(ich, 0, 7)) __builtin_trap();  // zero-terminated within its 7 bytes
            (void)rt::atoi(ich);
          } else if (std::memcmp(ich, "zzzzzzz", 7) != 0) {
            __builtin_trap();  // left as it was
          }
          break;
      }
      check();
    }
  } catch (const End&) {
    check();
  }

  // 2: line reads alone, with a flush when the op byte says so, against the
  // plain reading.
  vga::adapter = vga::Adapter{};
  vga::idle = 0;
  rt::con = rt::Console{};
  scripted::load({std::nullopt, steps(data, size, false)});
  gfx::_setvideomode(14);
  Plain plain;
  for (std::size_t i = 0; i < size; ++i) {
    std::uint16_t k = data[i];
    if (k == 0 && i + 1 < size) k = static_cast<std::uint16_t>(vga::ext | data[++i]);
    plain.keys.push_back(k);
  }
  try {
    for (int n = 0; n < 1000; ++n) {
      std::string want;
      bool wantok = false;
      const bool more = plain.fgets(want, wantok);
      char ich[7] = "zzzzzz";
      char* got = rt::fgets(ich, 7, rt::in);  // throws where the plain run ran out
      if (!more) __builtin_trap();            // the real one read a line the plain one could not
      if (wantok != (got != nullptr)) __builtin_trap();
      if (got && want != ich) __builtin_trap();
      if (got && rt::atoi(ich) != rt::atoi(want.c_str())) __builtin_trap();
      check();
      if (n % 3 == 2) {
        rt::fflush(rt::in);
        plain.buf.clear();
        plain.pos = 0;
      }
      if (!got && rt::con.eof && plain.eof) break;  // end of input for good
    }
  } catch (const End&) {
  }
  return 0;
}
