// A file written whole beside the path it is meant for and put in place only
// once complete, so a reader never sees half of it and a failure (a full
// disk, a file size limit, no permission) leaves nothing but what was there.
#pragma once
#include <cstdio>
#include <functional>
#include <string>

namespace files {

// The most pixels a side of a picture written (a PNG snapshot, a GIF
// recording) may have.
constexpr int maxside = 8192;

// How a file is put at its path.
enum class Mode {
  replace,  // over a file or a link (the link itself, never what it points to); never over a device, a FIFO
            // or a socket, which stay as they are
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
  // Its own name, until it is put in place or discarded.
  const char* temp() const { return file_ || closed_ ? tmp_.c_str() : nullptr; }

  // Flushes, syncs and closes it; false with the system's reason.
  bool close(std::string& err);
  // Puts the closed file at path; on failure it stays, to be put elsewhere
  // (Mode::create with the next free name) or discarded. Mode::create links
  // it in; where the file system refuses hard links (some FUSE and network
  // file systems) it creates path exclusively instead and copies the file
  // into it, so it still never takes the place of anything.
  bool place(const std::string& path, Mode mode, std::string& err);
  // Closes and removes it, if it is still there.
  void discard();
  // The errno of the last call above that failed for the system's reason
  // (EEXIST: Mode::create found the name taken); 0 after a success.
  int failure() const { return failure_; }

 private:
  bool copyto(const std::string& path, std::string& err);
  bool fail(int e, std::string& err);
  int failure_ = 0;
  std::string tmp_;
  std::string filling_;  // a final name being filled by the copy, removed by unfinished() meanwhile
  std::FILE* file_ = nullptr;
  bool closed_ = false;  // closed and not yet put in place
};

// Whether Mode::replace may put a file at path: nothing there, a regular
// file or a link; else false, saying what is there.
bool replaceable(const std::string& path, std::string& err);

// For a signal handler about to end the process: removes every new file not
// yet put in place, and a file being filled in by the copy above. Safe in a
// signal handler (it only reads atomics and unlinks).
void unfinished();

// A new file under the first free one of the names stem + ext, stem-2 +
// ext, ... stem-100 + ext: put(name) puts it there (Mode::create) and
// returns 0, or the errno of its failure with err said; only a name taken
// (EEXIST) moves on to the next. The name taken, or "" with err.
std::string firstfree(const std::string& stem, const std::string& ext,
                      const std::function<int(const std::string& name, std::string& err)>& put, std::string& err);

// How Mode::create links a file in: link(2), unless a test has put one in
// that fails as a file system refusing hard links does (nullptr: link(2)).
using Linker = int (*)(const char* from, const char* to);
void linkwith(Linker f);

}  // namespace files
