#include "hosts/shared/streams/streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace streams {

namespace {
bool closed[3] = {false, false, false};
}

void guard() {
  // In order: open() takes the lowest free number, which is then the one
  // found closed.
  for (int fd = 0; fd < 3; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    closed[fd] = true;
    const int got = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (got >= 0 && got != fd) {
      ::dup2(got, fd);
      ::close(got);
    }
  }
}

bool wasclosed(int fd) { return fd >= 0 && fd < 3 && closed[fd]; }

bool flushed(std::FILE* f, std::string& why) {
  errno = 0;
  const bool ok = std::fflush(f) == 0 && !std::ferror(f);
  if (!ok) {
    why = std::strerror(errno ? errno : EIO);
    return false;
  }
  if (wasclosed(::fileno(f))) {
    why = std::strerror(EBADF);
    return false;
  }
  return true;
}

std::string printable(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  constexpr char hex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // A UTF-8 sequence: its length from the lead byte, then its code point,
    // which must be the shortest form, no surrogate, at most U+10FFFF, and
    // past the C1 controls.
    std::size_t n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (n && i + n <= s.size()) {
      char32_t cp = b & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
      for (std::size_t k = 1; k < n && n; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) n = 0;
        else cp = (cp << 6) | (c & 0x3F);
      }
      const char32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
      if (n && cp >= least && cp >= 0xA0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
        out.append(s.substr(i, n));
        i += n;
        continue;
      }
    }
    out += "\\x";
    out += hex[b >> 4];
    out += hex[b & 15];
    ++i;
  }
  return out;
}

}  // namespace streams
