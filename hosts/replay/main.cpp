// lumivex-replay: the whole program with no window. Its keyboard and clock
// come from a script, read from a file or standard input before the program
// runs, and the screen is written to PNG files when the script asks.
#include <fcntl.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "program/driver/lumivex.h"
#include "hosts/shared/files/newfile.h"
#include "hosts/shared/formats/gif.h"
#include "hosts/shared/scripted/scripted.h"
#include "hosts/shared/streams/streams.h"
#include "hosts/shared/formats/snapshot.h"
#include "hosts/replay/script.h"
#include "machine/host.h"

namespace {

// A snap directive: the screen as it is now, at its own size or scaled to
// the one given, or the run ends with status 2.
void snap(const scripted::Step& d) {
  std::string err;
  if (!snapshot::write(d.file.c_str(), host::screen(), err, files::Mode::replace, d.w, d.h)) {
    std::fprintf(stderr, "lumivex-replay: script line %ld: cannot write %s: %s\n", d.line,
                 script::name(d.file).c_str(), err.c_str());
    host::quit(2);
  }
}

// A record directive: frame k of its recording, written as it comes to a
// new file beside the one named, which it replaces once the last frame is
// in; on any failure nothing of it stays and the run ends with status 2.
// A recording presses no keys, so the program stays in the mode it was in
// and every frame has the first one's size.
gif::Writer recording;

void record(const scripted::Step& d, std::int64_t k) {
  const vga::Frame& f = host::screen();
  std::string err;
  bool ok = true;
  if (f.w == 0) {
    err = "no screen to record: the start-up video mode is active";
    ok = false;
  } else if (k == 1) {
    // a name it could not be put at is said before any frame is made
    ok = files::replaceable(d.file, err) && recording.open(d.file, d.w ? d.w : f.w, d.h ? d.h : f.h, err);
  }
  ok = ok && recording.add(f, d.delay, err);
  if (ok && k == d.n) ok = recording.close(err) && recording.place(d.file, files::Mode::replace, err);
  if (!ok) {
    recording.discard();
    std::fprintf(stderr, "lumivex-replay: script line %ld: cannot write %s: %s\n", d.line,
                 script::name(d.file).c_str(), err.c_str());
    host::quit(2);
  }
}

// The signals that end a run by default still end it as they would, but
// take a snapshot or recording being written with them.
constexpr int endings[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM};

void onsignal(int sig) {
  files::unfinished();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

namespace host {

void quit(int status) {
  std::fflush(stdout);
  std::exit(status);
}

}  // namespace host

const char* const usage =
    "usage: lumivex-replay [SCRIPT | -]\n"
    "       lumivex-replay --help | --version\n"
    "Runs lumivex with no window: its keys and clock come from SCRIPT (standard\n"
    "input when SCRIPT is - or absent) and it writes the screen to PNG files when\n"
    "the script says. One directive a line, # starts a comment:\n"
    "  time SECONDS        what the clock reads (first directive only)\n"
    "  idle N              the next N key tests find no key\n"
    "  keys \"TEXT\"         key presses (\\r Enter, \\b, \\t, \\e Esc, \\xHH, \\\\, \\\")\n"
    "  snap FILE           the screen as an indexed PNG\n"
    "  snap \"FILE\" WxH     the same, scaled to W x H (e.g. 1280x960 for 4:3)\n"
    "  record FILE FRAMES [PASSES] [WxH] [DELAYcs]\n"
    "                      an animated GIF of FRAMES frames, each after PASSES\n"
    "                      key tests (default 20) and shown DELAY cs (default 2)\n"
    "Exit status: 0 done, 2 bad usage, an unreadable or malformed script or a\n"
    "snapshot or recording that cannot be written.\n";

// The script from fd, up to one byte past the longest script, so that parse
// can say where a longer one crossed the bound. False with the system's
// reason when it cannot be read.
bool readscript(int fd, std::string& text, std::string& why) {
  text.clear();
  char buf[65536];
  while (text.size() <= script::maxscript) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      why = std::strerror(errno);
      return false;
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  text.resize(script::maxscript + 1);
  return true;
}

// Whether standard input is a terminal. Under node the C library answers
// yes for any standard input, a pipe or a file too; node itself knows.
bool terminal() {
#ifdef __EMSCRIPTEN__
  return EM_ASM_INT({ return require('tty').isatty(0) ? 1 : 0; }) != 0;
#else
  return ::isatty(0) != 0;
#endif
}

int bad(const std::string& what) {
  std::fprintf(stderr, "lumivex-replay: %s\nTry 'lumivex-replay --help' for more information.\n",
               streams::printable(what).c_str());
  return 2;
}

// The end of --help or --version: status 2 if it could not be written.
int written() {
  std::string why;
  if (streams::flushed(stdout, why)) return 0;
  std::fprintf(stderr, "lumivex-replay: cannot write to standard output: %s\n", why.c_str());
  return 2;
}

int main(int argc, char** argv) {
  // A notice to a standard error whose reader has gone must not end the run;
  // a file size limit makes a write fail (and say so) instead of ending it.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // A closed standard stream is /dev/null, never a file opened later.
  streams::guard();
  // (A signal ignored when the run starts, as a shell's background job
  // ignores SIGINT and nohup SIGHUP, stays ignored.)
  for (int sig : endings)
    if (std::signal(sig, onsignal) == SIG_IGN) std::signal(sig, SIG_IGN);
  const char* path = nullptr;  // the script's file; standard input when none
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (options && (a == "--help" || a == "-h")) {
      std::fputs(usage, stdout);
      return written();
    } else if (options && a == "--version") {
      std::printf("lumivex %s\n", LUMIVEX_VERSION);
      return written();
    } else if (options && a == "--") {
      options = false;
    } else if (options && a.size() > 1 && a[0] == '-') {
      return bad("unknown option " + a + " (options: --help, --version; a script is a file name or -)");
    } else if (path) {
      return bad("unexpected argument " + a + ": one script at most");
    } else {
      path = argv[i];
    }
  }
  const bool fromstdin = !path || std::strcmp(path, "-") == 0;
  if (!path && terminal()) {
    // nothing given and a person at the terminal: say how, instead of
    // waiting silently for a script to be typed
    std::fputs(usage, stderr);
    return 2;
  }
  // The whole script is read and checked first, so a malformed one is
  // reported before anything is drawn.
  std::string text, why;
  int fd = 0;
  if (!fromstdin) {
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      std::fprintf(stderr, "lumivex-replay: cannot read %s: %s\n", streams::printable(path).c_str(), std::strerror(errno));
      return 2;
    }
  }
  // A standard input closed at the start reads as closed, not as the
  // empty /dev/null put in its place.
  const bool read = fromstdin && streams::wasclosed(0) ? (why = std::strerror(EBADF), false) : readscript(fd, text, why);
  if (!fromstdin) ::close(fd);
  if (!read) {
    std::fprintf(stderr, "lumivex-replay: cannot read %s: %s\n",
                 fromstdin ? "the script" : streams::printable(path).c_str(), why.c_str());
    return 2;
  }
  scripted::Script sc;
  script::Error err;
  if (!script::parse(text, sc, err)) {
    std::fprintf(stderr, "lumivex-replay: script line %ld: %s\n", err.line, err.what.c_str());
    return 2;
  }
  scripted::load(std::move(sc), snap, record);
  return lumivex_run();
}
