#include "hosts/terminal/dispatch.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace term {

const char* const usageline =
    "In a terminal (lumivex-term, the same options as lumivex-term --help gives):\n"
    "  --terminal         draw into this terminal instead of a window; with\n"
    "                     --saver, tmux's lock screen: lumivex --terminal --saver\n";

bool asked(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--terminal") return true;
  return false;
}

int handover(char** argv) {
  // The folder of the program itself, never one the PATH or the command
  // line names: the terminal host installed beside it.
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  int e = errno;
  std::string path = "lumivex-term";
  if (n > 0) {
    self[n] = '\0';
    path = self;
    path = path.substr(0, path.rfind('/') + 1) + "lumivex-term";
    argv[0] = path.data();
    ::execv(path.c_str(), argv);
    e = errno;
  }
  std::fprintf(stderr, "lumivex: cannot run %s: %s\n", path.c_str(), std::strerror(e));
  return 1;
}

}  // namespace term
