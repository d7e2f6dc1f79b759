#include "hosts/terminal/keys.h"

#include "hosts/shared/input/pckeys.h"

namespace term {

namespace {

void add(Key* out, int& k, int max, Key::Kind kind, int code = 0) {
  if (k < max) out[k++] = Key{kind, code};
}

// A function key n (1 to 12) with xterm's modifier parameter m (1: none;
// 1 + the sum of shift 1, alt 2, ctrl 4).
void fkey(Key* out, int& k, int max, int n, int m) {
  const bool ctrl = m > 1 && ((m - 1) & 4);
  const bool plain = m <= 1;
  if (n == 1 && plain) return add(out, k, max, Key::help);
  if (n == 11 && ctrl) return add(out, k, max, Key::slower);
  if (n == 12 && ctrl) return add(out, k, max, Key::faster);
  const int code = pckeys::fkey(n);
  add(out, k, max, code >= 0 ? Key::pc : Key::other, code);
}

}  // namespace

const char* const helptext =
    "lumivex: the keys\n"
    "\n"
    "  1 to 8, Enter    a display\n"
    "  any key          back to the menu\n"
    "  0, Enter         end\n"
    "\n"
    "  Ctrl+F11, F12    slower, faster\n"
    "  Ctrl+C           end at once\n"
    "\n"
    "  F1               this help; any other key hides it";

int Keys::feed(const char* bytes, int n, std::int64_t now, Key* out, int max) {
  int k = 0;
  for (int i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    switch (state_) {
      case ground:
        if (b == 27) {
          state_ = esc;
          escat_ = now;
        } else if (b == 127 || b == 8) {
          add(out, k, max, Key::pc, pckeys::backspace);
        } else if (b >= 1 && b <= 26) {
          add(out, k, max, Key::pc, b);  // Enter (13), Tab, Backspace and Ctrl with a letter, Ctrl+C among them
        } else if (pckeys::printable(b) >= 0) {
          add(out, k, max, Key::pc, b);
        } else if (b >= 0x80 && b < 0xC0) {
          // the rest of a character outside ASCII: its first byte counted it
        } else if (b >= 0xC0) {
          add(out, k, max, Key::other);  // a character outside ASCII: no key of the PC's
        }
        break;
      case esc:
        if (b == '[') {
          state_ = csi;
          len_ = 0;
        } else if (b == 'O') {
          state_ = ss3;
        } else {
          // Esc, then whatever came after it (Alt with a key sends them so)
          add(out, k, max, Key::pc, pckeys::esc);
          state_ = ground;
          --i;
        }
        break;
      case ss3:
        state_ = ground;
        switch (b) {
          case 'A': add(out, k, max, Key::pc, pckeys::up); break;
          case 'B': add(out, k, max, Key::pc, pckeys::down); break;
          case 'C': add(out, k, max, Key::pc, pckeys::right); break;
          case 'D': add(out, k, max, Key::pc, pckeys::left); break;
          case 'H': add(out, k, max, Key::pc, pckeys::home); break;
          case 'F': add(out, k, max, Key::pc, pckeys::end); break;
          case 'E': add(out, k, max, Key::pc, pckeys::centre); break;
          case 'M': add(out, k, max, Key::pc, pckeys::enter); break;
          case 'P': case 'Q': case 'R': case 'S': fkey(out, k, max, 1 + (b - 'P'), 1); break;
          default: add(out, k, max, Key::other); break;
        }
        break;
      case linux:  // the Linux console's F1 to F5: Esc [ [ A to E
        state_ = ground;
        if (b >= 'A' && b <= 'E')
          fkey(out, k, max, 1 + (b - 'A'), 1);
        else
          add(out, k, max, Key::other);
        break;
      case csi:
        if (len_ == 0 && b == '[') {
          state_ = linux;
        } else if (b == '$' && len_ > 0 && seq_[0] != '?') {
          state_ = ground;  // rxvt's Shift with a key ends so; an answer has it inside
          sequence(b, out, k, max);
        } else if (b >= 0x20 && b <= 0x3F) {
          if (len_ < static_cast<int>(sizeof seq_)) seq_[len_] = static_cast<char>(b);
          ++len_;
        } else if (b >= 0x40 && b <= 0x7E) {
          state_ = ground;
          sequence(b, out, k, max);
        } else {
          state_ = ground;  // not a sequence after all
        }
        break;
    }
  }
  return k;
}

int Keys::idle(std::int64_t now, Key* out, int max) {
  int k = 0;
  if (state_ == esc && now - escat_ >= escwait) {
    state_ = ground;
    add(out, k, max, Key::pc, pckeys::esc);
  }
  return k;
}

void Keys::sequence(unsigned char final, Key* out, int& k, int max) {
  if (len_ > static_cast<int>(sizeof seq_)) return add(out, k, max, Key::other);
  // the parameters: numbers apart by ';', a private marker first
  const bool priv = len_ > 0 && (seq_[0] == '?' || seq_[0] == '>' || seq_[0] == '<' || seq_[0] == '=');
  int p[4] = {0, 0, 0, 0}, np = 0;
  bool dollar = false;
  for (int i = priv ? 1 : 0; i < len_; ++i) {
    const char ch = seq_[i];
    if (ch >= '0' && ch <= '9') {
      if (np == 0) np = 1;
      if (np <= 4 && p[np - 1] < 100000) p[np - 1] = p[np - 1] * 10 + (ch - '0');
    } else if (ch == ';') {
      np = np == 0 ? 2 : np + 1;
    } else if (ch == '$') {
      dollar = true;
    }
  }
  if (priv) {
    // the answers: DECRPM for synchronized updates (Esc [ ? 2026 ; N $ y:
    // 1 or 2 set or reset, so kept), and the device attributes
    if (final == 'y' && dollar && seq_[0] == '?' && p[0] == 2026) add(out, k, max, Key::synced, p[1] == 1 || p[1] == 2);
    if (final == 'c' && seq_[0] == '?') add(out, k, max, Key::answered);
    return;
  }
  const int m = np >= 2 ? p[1] : 1;  // xterm's modifiers
  switch (final) {
    case 'A': return add(out, k, max, Key::pc, pckeys::up);
    case 'B': return add(out, k, max, Key::pc, pckeys::down);
    case 'C': return add(out, k, max, Key::pc, pckeys::right);
    case 'D': return add(out, k, max, Key::pc, pckeys::left);
    case 'H': return add(out, k, max, Key::pc, pckeys::home);
    case 'F': return add(out, k, max, Key::pc, pckeys::end);
    case 'E': return add(out, k, max, Key::pc, pckeys::centre);
    case 'Z': return add(out, k, max, Key::pc, pckeys::ext(0x0F));  // Shift+Tab
    case 'P': case 'Q': case 'R': case 'S': return fkey(out, k, max, 1 + (final - 'P'), m);
    case '~': case '^': case '@': case '$': {
      // rxvt marks Ctrl with ^ (and Shift with $, Ctrl+Shift with @)
      const int mod = final == '^' || final == '@' ? 5 : m;
      switch (p[0]) {
        case 1: case 7: return add(out, k, max, Key::pc, pckeys::home);
        case 2: return add(out, k, max, Key::pc, pckeys::insert);
        case 3: return add(out, k, max, Key::pc, pckeys::del);
        case 4: case 8: return add(out, k, max, Key::pc, pckeys::end);
        case 5: return add(out, k, max, Key::pc, pckeys::pageup);
        case 6: return add(out, k, max, Key::pc, pckeys::pagedown);
        case 11: case 12: case 13: case 14: case 15: return fkey(out, k, max, p[0] - 10, mod);
        case 17: case 18: case 19: case 20: case 21: return fkey(out, k, max, p[0] - 11, mod);
        case 23: case 24: return fkey(out, k, max, p[0] - 12, mod);
        default: return add(out, k, max, Key::other);
      }
    }
    case 'I': case 'O': return;  // focus in and out: no key
    default: return add(out, k, max, Key::other);
  }
}

}  // namespace term
