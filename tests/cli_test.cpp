// The command lines of lumivex and lumivex-replay: usage, version, bad
// options and values, and where the replay reads its script from. None of
// this needs a display: lumivex runs here with none.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Ran {
  int status;
  std::string out, err;
};

fs::path scratch() {
  static int count = 0;
  const fs::path dir =
      fs::path(::testing::TempDir()) / ("cli-" + std::to_string(::getpid()) + "-" + std::to_string(count++));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A shell command line run in dir with no display at all, standard input
// from /dev/null unless the line says otherwise.
Ran run(const std::string& line, const fs::path& dir = scratch()) {
  const std::string cmd = "cd '" + dir.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u LUMIVEX_SPEED " +
                          "-u LUMIVEX_DISPLAY sh -c '" + line + "' </dev/null >out.txt 2>err.txt";
  const int raw = std::system(cmd.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir / "out.txt"), slurp(dir / "err.txt")};
}

long lines(const std::string& s) { return std::count(s.begin(), s.end(), '\n'); }

TEST(CommandLine, HelpAndVersionNeedNoDisplay) {
  for (const char* prog : {LUMIVEX, LUMIVEX_REPLAY}) {
    for (const char* opt : {"--help", "-h"}) {
      const Ran r = run(std::string("\"") + prog + "\" " + opt);
      EXPECT_EQ(r.status, 0) << prog << " " << opt << ": " << r.err;
      EXPECT_EQ(r.out.rfind("usage: ", 0), 0u) << r.out;
      EXPECT_NE(r.out.find("Exit status"), std::string::npos) << r.out;
      EXPECT_EQ(r.err, "");
    }
    const Ran v = run(std::string("\"") + prog + "\" --version");
    EXPECT_EQ(v.status, 0) << v.err;
    EXPECT_EQ(v.out, std::string("lumivex ") + LUMIVEX_VERSION + "\n");
  }
}

// Each bad command line: status 2, one line naming what was wrong and what
// is accepted, then the hint, on standard error; nothing on standard output.
TEST(CommandLine, BadOptionsAndValuesAreOneLineAndStatus2) {
  struct Case {
    const char* prog;
    const char* args;
    const char* says;
  } cases[] = {
      {LUMIVEX, "--bogus", "lumivex: unknown option --bogus (options: --speed"},
      {LUMIVEX, "--speed", "lumivex: --speed needs a value: a number of passes a second from 1 to 1000000000, or max"},
      {LUMIVEX, "--speed 0", "lumivex: --speed takes a number of passes a second from 1 to 1000000000, or max, not '0'"},
      {LUMIVEX, "--speed=1000000001", "not '1000000001'"},
      {LUMIVEX, "--display 9", "lumivex: --display takes 1 to 8, a display's name (shades,"},
      {LUMIVEX, "--display=menu", "not 'menu'"},
      {LUMIVEX, "--display=randomly", "or random, not 'randomly'"},
      {LUMIVEX, "--cycle 0", "lumivex: --cycle takes a number of minutes above 0 (up to 10080, at most three decimals), not '0'"},
      {LUMIVEX, "--cycle -2", "not '-2'"},
      {LUMIVEX, "--window-id", "lumivex: --window-id needs a value: an X window's id, decimal or hex after 0x"},
      {LUMIVEX, "--window-id 0x12z", "lumivex: --window-id takes an X window's id, decimal or hex after 0x, not '0x12z'"},
      {LUMIVEX, "--saver --root", "lumivex: --saver opens a screen of its own; it cannot be used with --root"},
      {LUMIVEX, "--flash-guard=maybe", "lumivex: --flash-guard takes on or off, not 'maybe'"},
      {LUMIVEX, "--stats=1", "lumivex: --stats takes no value"},
      {LUMIVEX, "weave", "lumivex: unexpected argument weave"},
      {LUMIVEX_REPLAY, "--speed 5", "lumivex-replay: unknown option --speed"},
      {LUMIVEX_REPLAY, "a.lvx b.lvx", "lumivex-replay: unexpected argument b.lvx: one script at most"},
  };
  for (const auto& c : cases) {
    const Ran r = run(std::string("\"") + c.prog + "\" " + c.args);
    EXPECT_EQ(r.status, 2) << c.args << ": " << r.err;
    EXPECT_EQ(r.err.rfind(fs::path(c.prog).filename().string() + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
    EXPECT_EQ(lines(r.err), 2) << r.err;
    EXPECT_NE(r.err.find("\nTry '"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST(CommandLine, MalformedVariablesAreNamed) {
  struct Case {
    const char* env;
    const char* says;
  } cases[] = {
      {"LUMIVEX_SPEED=fast", "lumivex: LUMIVEX_SPEED must be a number"},
      {"LUMIVEX_WINDOW=2", "lumivex: LUMIVEX_WINDOW must be 1 or 0"},
      {"LUMIVEX_DISPLAY=11", "lumivex: LUMIVEX_DISPLAY must be 1 to 8"},
  };
  for (const auto& c : cases) {
    const Ran r = run(std::string(c.env) + " \"" LUMIVEX "\"");
    EXPECT_EQ(r.status, 2) << c.env;
    EXPECT_EQ(r.err.find(c.says), 0u) << r.err;
    EXPECT_EQ(lines(r.err), 2) << r.err;
  }
  // XScreenSaver's name for a hack's window, read with --root alone
  const Ran x = run("XSCREENSAVER_WINDOW=window7 \"" LUMIVEX "\" --root");
  EXPECT_EQ(x.status, 2) << x.err;
  EXPECT_EQ(x.err.find("lumivex: XSCREENSAVER_WINDOW must be an X window's id, decimal or hex after 0x, not 'window7'"),
            0u) << x.err;
  EXPECT_EQ(lines(x.err), 2) << x.err;
  // An empty variable is its default: the run goes as far as finding no display.
  const Ran r = run("LUMIVEX_SPEED= LUMIVEX_WINDOW= LUMIVEX_DISPLAY= \"" LUMIVEX "\"");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("neither DISPLAY nor WAYLAND_DISPLAY is set"), std::string::npos) << r.err;
  EXPECT_EQ(lines(r.err), 1) << r.err;
}

TEST(CommandLine, TheReplayReadsAFileStandardInputOrDash) {
  const fs::path dir = scratch();
  std::ofstream(dir / "s.lvx") << "time 5\nidle 30\nkeys \"3\\r\"\nidle 200\nsnap out.png\n";
  std::vector<std::string> pngs;
  for (const char* line : {"\"" LUMIVEX_REPLAY "\" s.lvx", "\"" LUMIVEX_REPLAY "\" < s.lvx",
                           "\"" LUMIVEX_REPLAY "\" - < s.lvx", "\"" LUMIVEX_REPLAY "\" -- s.lvx"}) {
    fs::remove(dir / "out.png");
    // run() gives /dev/null as standard input after the line's own redirection: the line's wins
    const Ran r = run(std::string(line), dir);
    EXPECT_EQ(r.status, 0) << line << ": " << r.err;
    pngs.push_back(slurp(dir / "out.png"));
    EXPECT_FALSE(pngs.back().empty()) << line;
    EXPECT_EQ(pngs.back(), pngs.front()) << line;
  }
  const Ran missing = run("\"" LUMIVEX_REPLAY "\" no-such.lvx", dir);
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "lumivex-replay: cannot read no-such.lvx: No such file or directory\n");
  const Ran folder = run("\"" LUMIVEX_REPLAY "\" .", dir);
  EXPECT_EQ(folder.status, 2);
  EXPECT_EQ(folder.err, "lumivex-replay: cannot read .: Is a directory\n");
}

// With no script named and a terminal on standard input, the replay says
// how it is used instead of waiting for a script to be typed.
TEST(CommandLine, TheReplayAtATerminalWithNoScriptPrintsItsUsage) {
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl(LUMIVEX_REPLAY, "lumivex-replay", nullptr);
    _exit(127);
  }
  std::string said;
  char buf[512];
  for (;;) {
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // the terminal closes when the program ends
    said.append(buf, static_cast<std::size_t>(n));
  }
  int raw = 0;
  waitpid(pid, &raw, 0);
  close(master);
  EXPECT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 2);
  EXPECT_NE(said.find("usage: lumivex-replay"), std::string::npos) << said;
}

}  // namespace
