#include "hosts/shared/files/newfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace snapshot {

bool Newfile::open(const std::string& path, std::string& err) {
  discard();
  const auto slash = path.rfind('/');
  tmp_ = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".lumivex-XXXXXX";
  const int fd = ::mkstemp(tmp_.data());
  if (fd < 0) {
    err = std::strerror(errno);
    return false;
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);  // as a file the program created plainly would be
  file_ = ::fdopen(fd, "wb");
  if (!file_) {
    err = std::strerror(errno);
    ::close(fd);
    ::unlink(tmp_.c_str());
    return false;
  }
  return true;
}

bool Newfile::close(std::string& err) {
  if (!file_) {
    err = std::strerror(EBADF);
    return false;
  }
  bool ok = true;
  if (std::fflush(file_) != 0 || ::fsync(::fileno(file_)) != 0) {
    err = std::strerror(errno);
    ok = false;
  }
  if (std::fclose(file_) != 0 && ok) {
    err = std::strerror(errno);
    ok = false;
  }
  file_ = nullptr;
  closed_ = true;
  return ok;
}

bool Newfile::place(const std::string& path, Mode mode, std::string& err) {
  if (!closed_) {
    err = std::strerror(EBADF);
    return false;
  }
  if (mode == Mode::replace) {
    if (::rename(tmp_.c_str(), path.c_str()) != 0) {
      err = std::strerror(errno);
      return false;
    }
  } else {
    if (::link(tmp_.c_str(), path.c_str()) != 0) {
      err = std::strerror(errno);
      return false;
    }
    ::unlink(tmp_.c_str());
  }
  closed_ = false;
  return true;
}

void Newfile::discard() {
  if (file_) std::fclose(file_);
  if (file_ || closed_) ::unlink(tmp_.c_str());
  file_ = nullptr;
  closed_ = false;
}

}  // namespace snapshot
