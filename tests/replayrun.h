// lumivex-replay run by a test on a script, in a folder of its own: its exit
// status, what it said, and the files it wrote there.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "tests/pngread.h"

namespace replayrun {

namespace fs = std::filesystem;

struct Result {
  int status;
  std::string err;
  fs::path dir;
  Png png(const char* name) const { return readpng((dir / name).string()); }
  bool has(const char* name) const { return fs::exists(dir / name); }
};

inline Result replay(const std::string& script) {
  static int count = 0;
  const fs::path dir = fs::path(::testing::TempDir()) /
                       ("replay-" + std::to_string(::getpid()) + "-" + std::to_string(count++));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "s.lvx", std::ios::binary) << script;
  const std::string cmd = "cd '" + dir.string() + "' && '" LUMIVEX_REPLAY "' < s.lvx 2> err.txt";
  const int raw = std::system(cmd.c_str());
  std::ifstream in(dir / "err.txt");
  std::stringstream err;
  err << in.rdbuf();
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, err.str(), dir};
}


// What a command line of the shell ends with, run in dir.
inline int shell(const fs::path& dir, const std::string& line) {
  const std::string cmd = "cd '" + dir.string() + "' && bash -c '" + line + "'";
  const int raw = std::system(cmd.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The files a run left beside its script and its error output.
inline std::set<std::string> written(const fs::path& dir) {
  std::set<std::string> out;
  for (auto& e : fs::directory_iterator(dir))
    if (e.path().filename() != "s.lvx" && e.path().filename() != "err.txt") out.insert(e.path().filename().string());
  return out;
}

// A malformed second line: status 2, its line and what was wrong, and no file written.
inline void refused(const std::string& line, const std::string& said) {
  const Result r = replay("idle 3\n" + line + "\nsnap never.png\n");
  EXPECT_EQ(r.status, 2) << line;
  EXPECT_EQ(r.err.rfind("lumivex-replay: script line 2: ", 0), 0u) << line << "\n" << r.err;
  EXPECT_NE(r.err.find(said), std::string::npos) << line << "\n" << r.err;
  EXPECT_EQ(written(r.dir), std::set<std::string>{}) << line;
}

// lumivex-flash run with these arguments in dir: its status and all it printed.
struct Ran {
  int status;
  std::string out;
};

inline Ran flashtool(const std::string& args, const fs::path& dir) {
  const std::string cmd = "cd '" + dir.string() + "' && '" LUMIVEX_FLASH "' " + args + " > out.txt 2>&1";
  const int raw = std::system(cmd.c_str());
  std::ifstream in(dir / "out.txt");
  std::stringstream s;
  s << in.rdbuf();
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, s.str()};
}

}  // namespace replayrun
