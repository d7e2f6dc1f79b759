#include "hosts/shared/files/newfile.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstring>

namespace files {

namespace {

// The names unfinished() removes: new files not yet in place, and final
// names being filled in. A few are ever open at once; one that finds no
// free slot is only not removed by a signal.
constexpr int slots = 8;
std::atomic<const char*> pending[slots];

void hold(const char* name) {
  for (auto& s : pending) {
    const char* none = nullptr;
    if (s.compare_exchange_strong(none, name)) return;
  }
}
void drop(const char* name) {
  for (auto& s : pending) {
    const char* was = name;
    if (s.compare_exchange_strong(was, nullptr)) return;
  }
}

// Signals held off while a name is made and taken for unfinished(): a
// signal that ends the program between the two would leave the name behind
// (a run killed just as its recording began left its hidden file). One
// that comes meanwhile is taken as soon as they are let through again.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

std::atomic<Linker> linker{nullptr};

// Where link() fails for the file system, not for this file or name.
bool linksrefused(int e) { return e == EPERM || e == EOPNOTSUPP || e == ENOTSUP || e == ENOSYS; }

bool writeall(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t k = ::write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) {
      if (k == 0) errno = EIO;
      return false;
    }
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

}  // namespace

bool Newfile::open(const std::string& path, std::string& err) {
  discard();
  const auto slash = path.rfind('/');
  tmp_ = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".lumivex-XXXXXX";
  failure_ = 0;
  int fd, made;
  {
    const SignalsHeld held;
    fd = ::mkstemp(tmp_.data());
    made = errno;
    if (fd >= 0) hold(tmp_.c_str());
  }
  if (fd < 0) return fail(made, err);
#ifdef __EMSCRIPTEN__
  // WebAssembly's C library keeps a umask of its own, not the process's,
  // and it starts at 0777: taken as it is, every file would be mode 0000.
  // Under node the process's own is asked for; in a browser's memory the
  // usual one is taken.
  const auto mask = static_cast<mode_t>(
      EM_ASM_INT({ return typeof process !== 'undefined' && process.umask ? process.umask() : 0o22; }));
#else
  const mode_t mask = ::umask(0);
  ::umask(mask);
#endif
  ::fchmod(fd, 0666 & ~mask);  // as a file the program created plainly would be
  file_ = ::fdopen(fd, "wb");
  if (!file_) {
    fail(errno, err);
    ::close(fd);
    ::unlink(tmp_.c_str());
    drop(tmp_.c_str());
    return false;
  }
  return true;
}

bool Newfile::close(std::string& err) {
  if (!file_) return fail(EBADF, err);
  failure_ = 0;
  bool ok = true;
  if (std::fflush(file_) != 0 || ::fsync(::fileno(file_)) != 0) ok = fail(errno, err);
  if (std::fclose(file_) != 0 && ok) ok = fail(errno, err);
  file_ = nullptr;
  closed_ = true;
  return ok;
}

bool Newfile::place(const std::string& path, Mode mode, std::string& err) {
  if (!closed_) return fail(EBADF, err);
  failure_ = 0;
  if (mode == Mode::replace) {
    if (!replaceable(path, err)) return false;
    if (::rename(tmp_.c_str(), path.c_str()) != 0) return fail(errno, err);
  } else {
    const Linker l = linker.load();
    if ((l ? l : ::link)(tmp_.c_str(), path.c_str()) != 0) {
      const int e = errno;
      if (!linksrefused(e)) return fail(e, err);
      if (!copyto(path, err)) return false;
    }
    ::unlink(tmp_.c_str());
  }
  drop(tmp_.c_str());
  closed_ = false;
  return true;
}

// The closed file copied into path, created only where nothing is. On
// failure what was made of path is removed again.
bool Newfile::copyto(const std::string& path, std::string& err) {
  const int in = ::open(tmp_.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(errno, err);
  // O_EXCL with O_CREAT fails on any name that is there, a link included.
  filling_ = path;
  int out, opened;
  {
    const SignalsHeld held;
    out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    opened = errno;
    if (out >= 0) hold(filling_.c_str());
  }
  if (out < 0) {
    fail(opened, err);
    ::close(in);
    return false;
  }
  struct stat made {};
  const bool known = ::fstat(out, &made) == 0;
  bool ok = true;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (n > 0 && !writeall(out, buf, static_cast<std::size_t>(n)))) {
      ok = false;
      break;
    }
    if (n == 0) break;
  }
  if (ok && ::fsync(out) != 0) ok = false;
  if (!ok) fail(errno, err);
  if (::close(out) != 0 && ok) ok = fail(errno, err);
  ::close(in);
  // Removed only while the name is still the file made here.
  struct stat now {};
  if (!ok && known && ::lstat(filling_.c_str(), &now) == 0 && now.st_dev == made.st_dev && now.st_ino == made.st_ino)
    ::unlink(filling_.c_str());
  drop(filling_.c_str());
  return ok;
}

void Newfile::discard() {
  if (file_) std::fclose(file_);
  if (file_ || closed_) {
    ::unlink(tmp_.c_str());
    drop(tmp_.c_str());
  }
  file_ = nullptr;
  closed_ = false;
}

bool Newfile::fail(int e, std::string& err) {
  failure_ = e;
  err = std::strerror(e);
  return false;
}

bool replaceable(const std::string& path, std::string& err) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode))
    return true;  // nothing there, or what rename may take the place of (a folder it refuses itself)
  err = S_ISFIFO(st.st_mode) ? "a FIFO is there: not replaced"
        : S_ISSOCK(st.st_mode) ? "a socket is there: not replaced"
                               : "a device is there: not replaced";
  return false;
}

void unfinished() {
  for (auto& s : pending)
    if (const char* name = s.load()) ::unlink(name);
}

std::string firstfree(const std::string& stem, const std::string& ext,
                      const std::function<int(const std::string& name, std::string& err)>& put, std::string& err) {
  for (int k = 1; k <= 100; ++k) {
    const std::string name = stem + (k > 1 ? "-" + std::to_string(k) : std::string()) + ext;
    const int e = put(name, err);
    if (e == 0) return name;
    if (e != EEXIST) return {};
  }
  return {};
}

void linkwith(Linker f) { linker = f; }

}  // namespace files
