// A file written whole beside the path it is meant for and put in place only
// once complete, so a reader never sees half of it and a failure (a full
// disk, a file size limit, no permission) leaves nothing but what was there.
#pragma once
#include <cstdio>
#include <string>

namespace snapshot {

// How a file is put at its path.
enum class Mode {
  replace,  // over whatever is there: a file, or a link itself (never what it points to)
  create,   // only where nothing is; fails with "File exists" otherwise
};

class Newfile {
 public:
  Newfile() = default;
  Newfile(const Newfile&) = delete;
  Newfile& operator=(const Newfile&) = delete;
  // Whatever was not put in place is removed.
  ~Newfile() { discard(); }

  // Creates the new file, hidden (.lumivex-XXXXXX) in the folder of path,
  // with the permissions a file created plainly would get. False with the
  // system's reason.
  bool open(const std::string& path, std::string& err);
  std::FILE* file() const { return file_; }
  // Its own name, until it is put in place or discarded: for a signal
  // handler that must remove it (the buffer stays valid while open).
  const char* temp() const { return file_ || closed_ ? tmp_.c_str() : nullptr; }

  // Flushes, syncs and closes it; false with the system's reason.
  bool close(std::string& err);
  // Puts the closed file at path; on failure it stays, to be put elsewhere
  // (Mode::create with the next free name) or discarded.
  bool place(const std::string& path, Mode mode, std::string& err);
  // Closes and removes it, if it is still there.
  void discard();

 private:
  std::string tmp_;
  std::FILE* file_ = nullptr;
  bool closed_ = false;  // closed and not yet put in place
};

}  // namespace snapshot
