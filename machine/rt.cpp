#include "machine/rt.h"

#include "machine/host.h"

namespace rt {

Console con;
alignas(64) std::uint32_t seed = 0;

namespace {

// Takes one key from the keyboard buffer, waiting for one if need be. A Ctrl-C
// ends the program, as the platform does when no break handler is installed.
std::uint16_t nextkey() {
  while (!vga::adapter.keys.n) host::wait();
  const std::uint16_t k = vga::adapter.keys.pop();
  if (k == 3) host::quit(130);
  return k;
}

void unecho() {
  --con.len;
  vga::Adapter& a = vga::adapter;
  const int r = con.echorow[con.len] - a.scrolls;
  a.col = con.echocol[con.len];
  a.row = r < 0 ? 0 : r;
  if (r >= 0) a.cell(a.row, a.col, ' ');
}

// Fills the empty input buffer with the next line typed at the console: keys
// echo at the cursor, Backspace takes one back, Esc takes the whole line back,
// Enter ends the line with one "\n", Ctrl-Z ends the line's data and puts the
// input at end of file. Extended keys, other control keys and characters past
// the line's room are ignored.
void readline() {
  con.len = con.pos = 0;
  vga::Adapter& a = vga::adapter;
  for (;;) {
    const std::uint16_t k = nextkey();
    if (k & vga::ext) continue;  // never a character of the line
    const char ch = static_cast<char>(k);
    switch (k) {
      case 13:
        con.buf[con.len++] = '\n';
        a.putch('\n');
        return;
      case 26:
        con.eof = true;
        return;
      case 8:
        if (con.len > 0) unecho();
        continue;
      case 27:
        while (con.len > 0) unecho();
        continue;
      default:
        break;
    }
    if ((k != '\t' && (k < 32 || k > 126)) || con.len == Console::maxline) continue;
    con.echorow[con.len] = a.row + a.scrolls;
    con.echocol[con.len] = a.col;
    con.buf[con.len++] = ch;
    a.putch(ch);
  }
}

}  // namespace

int kbhitslow() {
  for (;;) {
    if (vga::adapter.haskey()) {
      if (!vga::adapter.halfowed && vga::adapter.keys.front() == 3) host::quit(130);
      return 1;
    }
    if (vga::idle > 0) {
      --vga::idle;
      return 0;
    }
    host::refill();
  }
}

int getch() {
  vga::Adapter& a = vga::adapter;
  if (a.halfowed) {
    a.halfowed = false;
    return a.half;
  }
  const std::uint16_t k = nextkey();
  if (k & vga::ext) {
    a.half = k & 0xFF;
    a.halfowed = true;
    return 0;
  }
  return k;
}

void fflush(stream) { con.len = con.pos = 0; }

char* fgets(char* s, int n, stream) {
  if (n <= 0) return nullptr;
  int i = 0;
  while (i < n - 1) {
    if (con.pos == con.len) {
      if (con.eof) break;
      readline();
      continue;
    }
    const char ch = con.buf[con.pos++];
    s[i++] = ch;
    if (ch == '\n') break;
  }
  if (i == 0 && n > 1) return nullptr;
  s[i] = '\0';
  return s;
}

std::int16_t atoi(const char* s) {
  while (*s == ' ' || *s == '\t') ++s;
  bool neg = false;
  if (*s == '+' || *s == '-') neg = *s++ == '-';
  std::uint32_t v = 0;  // kept modulo 2^32, as a 32-bit accumulator keeps it
  for (; *s >= '0' && *s <= '9'; ++s) v = v * 10u + static_cast<std::uint32_t>(*s - '0');
  if (neg) v = 0u - v;
  return static_cast<std::int16_t>(v);  // the low 16 bits, signed
}

void printf(const char* text) {
  for (; *text; ++text) vga::adapter.putch(*text);
}

std::int32_t time(std::int32_t* t) {
  const std::int32_t now = host::clock();
  if (t) *t = now;
  return now;
}

}  // namespace rt
