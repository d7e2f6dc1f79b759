/*
 * Takes a settings text apart line by line and, separately, loads such a text from disk within a
 * size limit. parse() does not stop at a bad line: it records a fault and goes on, so the other
 * settings still count. read() tells a file that is absent, which is success with an empty text,
 * from one that is there but cannot be read.
 */
#include "hosts/shared/config/conf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace conf {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

Text parse(std::string_view text) {
  Text t;
  int n = 0;
  while (!text.empty()) {
    ++n;
    const auto nl = text.find('\n');
    std::string_view l = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    const std::string_view body = trim(l);
    if (body.empty() || body.front() == '#') continue;
    bool control = false;
    // The cast keeps UTF-8 bytes, negative where char is signed, from passing for control
    // characters.
    for (char c : l) control |= (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f;
    if (control) {
      t.faults.push_back({n, "a control character in the line"});
      continue;
    }
    // The first = splits the line: a = b=c gives the name a and the value b=c.
    const auto eq = body.find('=');
    if (eq == std::string_view::npos) {
      t.faults.push_back({n, "not a setting: a line is NAME = VALUE, or a comment after #"});
      continue;
    }
    const std::string_view name = trim(body.substr(0, eq));
    bool ok = !name.empty();
    for (char c : name) ok &= (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) {
      t.faults.push_back({n, "'" + std::string(name) + "' is not a setting's name (lower-case letters, digits and -)"});
      continue;
    }
    t.entries.push_back({n, std::string(name), std::string(trim(body.substr(eq + 1)))});
  }
  return t;
}

bool read(const std::string& path, std::string& text, std::string& why) {
  text.clear();
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the file type is
  // checked afterwards.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int e = errno;
    if (e == ENOENT || e == ENOTDIR) return true;
    // a folder on the way that cannot be searched is as good as missing
    const auto slash = path.rfind('/');
    // EACCES may concern the file itself or a folder above it; only a folder without search
    // permission counts as no file.
    if (e == EACCES && slash != std::string::npos && slash > 0 && ::access(path.substr(0, slash).c_str(), X_OK) != 0)
      return true;
    why = std::strerror(e);
    return false;
  }
  struct stat st{};
  bool ok = ::fstat(fd, &st) == 0;
  if (ok && S_ISDIR(st.st_mode)) {
    ::close(fd);
    why = std::strerror(EISDIR);
    return false;
  }
  if (ok && !S_ISREG(st.st_mode)) {  // a FIFO or a device would be read for ever, or block
    ::close(fd);
    why = "not a regular file";
    return false;
  }
  char buf[4096];
  for (;;) {
    const ssize_t k = ::read(fd, buf, sizeof buf);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) {
      why = std::strerror(errno);
      ok = false;
      break;
    }
    if (k == 0) break;
    // Tested before the append, so text never exceeds most: 65536 bytes pass, one more fails.
    if (text.size() + static_cast<std::size_t>(k) > most) {
      why = "longer than " + std::to_string(most / 1024) + " KiB";
      ok = false;
      break;
    }
    text.append(buf, static_cast<std::size_t>(k));
  }
  ::close(fd);
  // The part read before a failure must not pass for a whole file.
  if (!ok) text.clear();
  return ok;
}

}  // namespace conf
