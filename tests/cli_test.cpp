// The command lines of lumivex, lumivex-replay and lumivex-flash: usage,
// version, bad options and values, where the replay reads its script from
// and lumivex-flash its GIFs, standard streams that cannot be written. None of
// this needs a display: lumivex runs here with none.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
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
// from /dev/null unless the line says otherwise; dir is the home folder too,
// so that no lumivex.conf nor remembered choices but the test's are read.
Ran run(const std::string& line, const fs::path& dir = scratch()) {
  const std::string cmd = "cd '" + dir.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u LUMIVEX_SPEED " +
                          "-u LUMIVEX_DISPLAY -u LUMIVEX_WINDOW -u LUMIVEX_PICTURES -u XDG_CONFIG_HOME " +
                          "-u XDG_STATE_HOME -u XDG_PICTURES_DIR HOME='" + dir.string() + "' sh -c '" + line +
                          "' </dev/null >out.txt 2>err.txt";
  const int raw = std::system(cmd.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir / "out.txt"), slurp(dir / "err.txt")};
}

long lines(const std::string& s) { return std::count(s.begin(), s.end(), '\n'); }

TEST(CommandLine, HelpAndVersionNeedNoDisplay) {
  for (const char* prog : {LUMIVEX, LUMIVEX_REPLAY, LUMIVEX_FLASH}) {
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
      {LUMIVEX, "--flash-guard=maybe", "lumivex: --flash-guard takes on or off (or 1, yes, true; 0, no, false), not 'maybe'"},
      {LUMIVEX, "--stats=1", "lumivex: --stats takes no value"},
      {LUMIVEX, "weave", "lumivex: unexpected argument weave"},
      {LUMIVEX_REPLAY, "--speed 5", "lumivex-replay: unknown option --speed"},
      {LUMIVEX_REPLAY, "a.lvx b.lvx", "lumivex-replay: unexpected argument b.lvx: one script at most"},
      {LUMIVEX_FLASH, "--bogus", "lumivex-flash: unknown option --bogus (options: --speed"},
      {LUMIVEX_FLASH, "menu --speed", "lumivex-flash: --speed needs a value: a number of passes a second"},
      {LUMIVEX_FLASH, "menu --speed 0", "lumivex-flash: --speed takes a number of passes a second from 1 to 1000000000, not '0'"},
      {LUMIVEX_FLASH, "menu --hz=1001", "lumivex-flash: --hz takes a number of frames a second from 1 to 1000, not '1001'"},
      {LUMIVEX_FLASH, "menu --seconds=0", "not '0'"},
      {LUMIVEX_FLASH, "menu --time 2147483648", "not '2147483648'"},
      {LUMIVEX_FLASH, "menu --guard maybe", "lumivex-flash: --guard takes on or off (or 1, yes, true; 0, no, false), not 'maybe'"},
      // (a bad value after it too, so that where an empty name is taken the
      // run still never starts: the frames would go to the top folder)
      {LUMIVEX_FLASH, "menu --frames \"\" --speed 0", "lumivex-flash: --frames takes a folder, not ''"},
      {LUMIVEX_FLASH, "menu --frames= --speed 0", "lumivex-flash: --frames takes a folder, not ''"},
      {LUMIVEX_FLASH, "nine", "lumivex-flash: nine is not a picture: menu, 1 to 8 or a display's name"},
      {LUMIVEX_FLASH, "menu 2", "lumivex-flash: unexpected argument 2: one picture at most"},
      {LUMIVEX_FLASH, "--seconds 1", "lumivex-flash: no picture"},
      {LUMIVEX_FLASH, "--gif", "lumivex-flash: --gif needs one or more GIF files"},
      {LUMIVEX_FLASH, "menu --gif a.gif", "lumivex-flash: --gif comes first"},
      {LUMIVEX_FLASH, "--version=1", "lumivex-flash: --version takes no value"},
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

// Writes text to dir/name, its folders made.
void put(const fs::path& dir, const std::string& name, const std::string& text) {
  fs::create_directories((dir / name).parent_path());
  std::ofstream(dir / name) << text;
}

// Each setting in force and where it came from, as git config
// --show-origin says them (the origin, a tab, the setting): the default,
// what the window remembers, lumivex.conf and its line, a variable, an
// option, each over the one before. A screen saver's run reads nothing the
// window remembers.
TEST(CommandLine, TheSettingsAndWhereTheyCameFrom) {
  const fs::path dir = scratch();
  const std::string conf = (dir / ".config/lumivex/lumivex.conf").string(),
                    state = (dir / ".local/state/lumivex/remembered").string();
  put(dir, ".config/lumivex/lumivex.conf",
      "# mine\nspeed = 2000\nwindow = yes\ndisplay = weave\ncycle = 0.5\npictures = shots\n");
  put(dir, ".local/state/lumivex/remembered", "speed = 4000\nwindow-size = 800x600\n");
  const Ran r = run("LUMIVEX_DISPLAY=twinkle \"" LUMIVEX "\" --settings --cycle 2", dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "file:" + conf + ":2\tspeed = 2000 (speed x2)\n"
                   "file:" + conf + ":3\twindow = on (a window)\n"
                   "variable:LUMIVEX_DISPLAY\tdisplay = twinkle\n"
                   "default\tflash-guard = on\n"
                   "option:--cycle\tcycle = 2 (minutes)\n"
                   "file:" + conf + ":6\tpictures = " + (dir / "shots").string() + " (as given: shots)\n"
                   "default\tstats = off\n"
                   "default\ttranscript = off\n"
                   "remembered:" + state + "\twindow-size = 800x600\n");
  const Ran hack = run("\"" LUMIVEX "\" --settings --root --speed-steps -1", dir);
  EXPECT_EQ(hack.status, 0) << hack.err;
  EXPECT_NE(hack.out.find("option:--speed-steps\tspeed = 500 (speed x1/2)\n"), std::string::npos) << hack.out;
  EXPECT_NE(hack.out.find("default\twindow-size = (none: fitted to the screen)\n"), std::string::npos) << hack.out;
  // no files at all: every setting its default, the pictures in the home folder
  const fs::path bare = scratch();
  const Ran none = run("\"" LUMIVEX "\" --settings", bare);
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.err, "");
  EXPECT_NE(none.out.find("default\tpictures = " + (bare / "lumivex").string() + "\n"), std::string::npos) << none.out;
  std::istringstream lines(none.out);
  int n = 0;
  for (std::string l; std::getline(lines, l); ++n) EXPECT_EQ(l.rfind("default\t", 0), 0u) << l;
  EXPECT_EQ(n, 9);
}

// A bad line of lumivex.conf is one line naming the file and its line, and
// is left out: the rest is taken and the program goes on, to the settings
// listed or (here with no display) to finding none. A file that cannot be
// read is said and left out; no file, or no folder for it, is nothing.
TEST(CommandLine, ABadLineOfTheFileIsSaidAndTheRestTaken) {
  const fs::path dir = scratch();
  const std::string conf = (dir / ".config/lumivex/lumivex.conf").string();
  put(dir, ".config/lumivex/lumivex.conf",
      "speed = fast\nwindow = on\nsped = 4\nsaver = on\njust words\ndisplay = weave\n");
  const std::string said =
      "lumivex: " + conf + ":1: speed takes a number of passes a second from 1 to 1000000000, or max, not 'fast'\n"
      "lumivex: " + conf + ":3: no setting 'sped' here (the settings: speed, speed-steps, window, display, "
      "flash-guard, cycle, pictures, stats)\n"
      "lumivex: " + conf + ":4: no setting 'saver' here (the settings: speed, speed-steps, window, display, "
      "flash-guard, cycle, pictures, stats)\n"
      "lumivex: " + conf + ":5: not a setting: a line is NAME = VALUE, or a comment after #\n";
  const Ran r = run("\"" LUMIVEX "\" --settings", dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, said);
  EXPECT_NE(r.out.find("default\tspeed = 1000"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("file:" + conf + ":2\twindow = on"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("file:" + conf + ":6\tdisplay = weave"), std::string::npos) << r.out;
  const Ran started = run("\"" LUMIVEX "\"", dir);
  EXPECT_EQ(started.status, 1) << started.err;
  EXPECT_EQ(started.err.rfind(said + "lumivex: cannot open a window: ", 0), 0u) << started.err;
  // a folder where the file would be
  const fs::path folder = scratch();
  fs::create_directories(folder / ".config/lumivex/lumivex.conf");
  const Ran unread = run("\"" LUMIVEX "\" --settings", folder);
  EXPECT_EQ(unread.status, 0);
  EXPECT_EQ(unread.err, "lumivex: cannot read " + (folder / ".config/lumivex/lumivex.conf").string() +
                            ": Is a directory\n");
}

// --forget removes what the window remembers, and says so; with nothing
// remembered it says that.
TEST(CommandLine, ForgetRemovesWhatTheWindowRemembers) {
  const fs::path dir = scratch();
  const std::string state = (dir / ".local/state/lumivex/remembered").string();
  put(dir, ".local/state/lumivex/remembered", "speed = 4000\n");
  const Ran r = run("\"" LUMIVEX "\" --forget", dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "lumivex: forgot the remembered speed, window and size (removed " + state + ")\n");
  EXPECT_FALSE(fs::exists(state));
  const Ran again = run("\"" LUMIVEX "\" --forget", dir);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "lumivex: nothing remembered to forget (no " + state + ")\n");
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

// How a standard stream is given to a program: its file, /dev/full, closed,
// or a pipe whose reader has already gone.
enum class Stream { file, full, closed, gone };

// Runs prog with args and no display; standard output and standard error
// each as given (a file is out.txt or err.txt in a scratch folder). The
// status, 128 + the signal for a program a signal ended.
Ran runwith(const char* prog, std::vector<std::string> args, Stream out, Stream err) {
  const fs::path dir = scratch();
  const pid_t pid = fork();
  if (pid == 0) {
    fs::current_path(dir);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("HOME", dir.c_str(), 1);
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_STATE_HOME"}) unsetenv(v);
    const int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    ::close(devnull);
    auto give = [](int fd, Stream how, const char* file) {
      int got = -1;
      if (how == Stream::file) got = ::open(file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (how == Stream::full) got = ::open("/dev/full", O_WRONLY);
      if (how == Stream::gone) {
        int p[2];
        if (::pipe(p) != 0) _exit(125);
        ::close(p[0]);
        got = p[1];
      }
      if (how == Stream::closed) {
        ::close(fd);
        return;
      }
      ::dup2(got, fd);
      ::close(got);
    };
    give(1, out, "out.txt");
    give(2, err, "err.txt");
    signal(SIGPIPE, SIG_DFL);  // as a shell starts a program
    std::vector<char*> argv{const_cast<char*>(prog)};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(prog, argv.data());
    _exit(127);
  }
  int raw = 0;
  waitpid(pid, &raw, 0);
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), slurp(dir / "out.txt"), slurp(dir / "err.txt")};
}

// --help and --version whose output cannot be written: a line on standard
// error and status 2, the same for the three programs (lumivex's 1 is for no
// window).
TEST(CommandLine, HelpAndVersionThatCannotBeWrittenFail) {
  struct Case {
    Stream out;
    const char* said;
  } cases[] = {
      {Stream::full, "cannot write to standard output: No space left on device\n"},
      {Stream::closed, "cannot write to standard output: Bad file descriptor\n"},
      {Stream::gone, "cannot write to standard output: Broken pipe\n"},
  };
  for (const char* prog : {LUMIVEX, LUMIVEX_REPLAY, LUMIVEX_FLASH}) {
    const std::string name = fs::path(prog).filename().string();
    for (const char* opt : {"--help", "--version"}) {
      for (const auto& c : cases) {
        const Ran r = runwith(prog, {opt}, c.out, Stream::file);
        EXPECT_EQ(r.status, 2) << name << " " << opt << " " << c.said;
        EXPECT_EQ(r.err, name + ": " + c.said) << name << " " << opt;
      }
    }
  }
}

// Early messages to a standard error whose reader has gone: the program is
// not ended by SIGPIPE, and ends with its own status (here lumivex finds no
// display: 1).
TEST(CommandLine, EarlyMessagesToAPipeWithNoReaderDoNotEndIt) {
  struct Case {
    const char* prog;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {LUMIVEX, {"--flash-guard", "off"}, 1},
      {LUMIVEX, {"--bogus"}, 2},
      {LUMIVEX, {"--speed", "0"}, 2},
      {LUMIVEX, {}, 1},
      {LUMIVEX_REPLAY, {"--bogus"}, 2},
      {LUMIVEX_REPLAY, {"no-such.lvx"}, 2},
      {LUMIVEX_FLASH, {"--bogus"}, 2},
      {LUMIVEX_FLASH, {"--gif", "no-such.gif"}, 2},
      {LUMIVEX_FLASH, {"menu", "--frames", "no-such-folder"}, 2},
  };
  for (const auto& c : cases) {
    const Ran r = runwith(c.prog, c.args, Stream::file, Stream::gone);
    EXPECT_EQ(r.status, c.status) << c.prog << " " << (c.args.empty() ? "" : c.args[0]);
  }
}

// Command-line text echoed in a message is escaped: no raw ESC or BEL
// reaches the terminal.
TEST(CommandLine, CommandLineTextInMessagesIsEscaped) {
  struct Case {
    const char* prog;
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {LUMIVEX, {"--\x1b[2J"}, "lumivex: unknown option --\\x1b[2J (options:"},
      {LUMIVEX, {"--speed", "\a1"}, "lumivex: --speed takes a number of passes a second from 1 to 1000000000, or max, not '\\x071'"},
      {LUMIVEX, {"--display=\x9b" "2J"}, "not '\\x9b2J'"},
      {LUMIVEX, {"caf\xc3\xa9\x1b"}, "lumivex: unexpected argument caf\xc3\xa9\\x1b (options:"},
      {LUMIVEX_REPLAY, {"--\x1b[2J"}, "lumivex-replay: unknown option --\\x1b[2J (options:"},
      {LUMIVEX_REPLAY, {"\x1b[2J.lvx"}, "lumivex-replay: cannot read \\x1b[2J.lvx: No such file or directory"},
      {LUMIVEX_REPLAY, {"a.lvx", "\x07" "b"}, "lumivex-replay: unexpected argument \\x07b: one script at most"},
      {LUMIVEX_FLASH, {"--\x1b[2J"}, "lumivex-flash: unknown option --\\x1b[2J (options:"},
      {LUMIVEX_FLASH, {"\x07"}, "lumivex-flash: \\x07 is not a picture"},
      {LUMIVEX_FLASH, {"menu", "--speed=\x9b" "2J"}, "not '\\x9b2J'"},
      {LUMIVEX_FLASH, {"--gif", "\x1b[2J.gif"}, "lumivex-flash: cannot read \\x1b[2J.gif: No such file or directory"},
      {LUMIVEX_FLASH, {"menu", "--frames", "\x1b[2J"}, "lumivex-flash: cannot write \\x1b[2J/frame-00000.png: No such file"},
  };
  for (const auto& c : cases) {
    const Ran r = runwith(c.prog, c.args, Stream::file, Stream::file);
    EXPECT_EQ(r.status, 2) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find_first_of("\x1b\x07\x9b"), std::string::npos) << r.err;
  }
  // and the environment's: a DISPLAY naming no display
  const fs::path dir = scratch();
  const Ran r = run("DISPLAY=\"$(printf \"\\033[2J\")\" \"" LUMIVEX "\"", dir);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err.find_first_of("\x1b"), std::string::npos) << r.err;
}

// lumivex-flash's report that cannot be written: a line on standard error
// and status 2, for a display's and for a GIF's.
TEST(CommandLine, AReportThatCannotBeWrittenFails) {
  const fs::path dir = scratch();
  std::ofstream(dir / "r.lvx") << "time 5\nrecord r.gif 5\n";
  ASSERT_EQ(run("\"" LUMIVEX_REPLAY "\" r.lvx", dir).status, 0);
  const std::string gif = (dir / "r.gif").string();
  for (Stream how : {Stream::full, Stream::closed, Stream::gone}) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"menu", "--seconds", "1"},
                                                 std::vector<std::string>{"--gif", gif}}) {
      const Ran r = runwith(LUMIVEX_FLASH, args, how, Stream::file);
      EXPECT_EQ(r.status, 2) << args[0] << ": " << r.err;
      EXPECT_EQ(r.err.rfind("lumivex-flash: cannot write to standard output: ", 0), 0u) << r.err;
    }
  }
}

// lumivex-flash's --guard takes the words every switch takes, and
// --opt=value: the model's frames of the menu flash above the limit in ten
// seconds (status 1), the guarded ones do not (0).
TEST(CommandLine, TheFlashToolsGuardTakesEverySwitchsWords) {
  struct Case {
    const char* args;
    int status;
  } cases[] = {
      {"--guard off", 1}, {"--guard=0", 1}, {"--guard No", 1}, {"--guard=FALSE", 1},
      {"--guard on", 0},  {"--guard=1", 0}, {"--guard=yes", 0}, {"--guard True", 0},
  };
  // Twinkle at 10^5 passes a second: its own frames flash above the limit
  // within two seconds, and guarded they pass every reading.
  for (const auto& c : cases) {
    const Ran r = run(std::string("\"" LUMIVEX_FLASH "\" twinkle --speed 100000 --seconds 2 ") + c.args);
    EXPECT_EQ(r.status, c.status) << c.args << ": " << r.err;
    EXPECT_EQ(r.err, "") << c.args;
  }
}

// A GIF from a pipe or a FIFO is read once, as from its file: the same
// report but for the name.
TEST(CommandLine, TheFlashToolReadsAGifFromAPipeOrAFifo) {
  const fs::path dir = scratch();
  std::ofstream(dir / "r.lvx") << "time 5\nidle 30\nkeys \"1\\r\"\nrecord r.gif 60\n";
  ASSERT_EQ(run("\"" LUMIVEX_REPLAY "\" r.lvx", dir).status, 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const Ran file = run("\"" LUMIVEX_FLASH "\" --gif r.gif", dir);
  ASSERT_EQ(file.status, 0) << file.err;
  ASSERT_EQ(file.out.rfind("r.gif: ", 0), 0u) << file.out;
  const std::string report = file.out.substr(5);
  struct Case {
    const char* line;
    std::string out;
  } cases[] = {
      {"\"" LUMIVEX_FLASH "\" --gif - < r.gif", "-" + report},
      {"cat r.gif | \"" LUMIVEX_FLASH "\" --gif /dev/stdin", "/dev/stdin" + report},
      // (a FIFO opened twice would wait for a second writer for ever)
      {"cat r.gif > fifo & timeout 60 \"" LUMIVEX_FLASH "\" --gif fifo; s=$?; kill $! 2>/dev/null; exit $s",
       "fifo" + report},
      // read as far as its end and no further: the next one follows
      {"cat r.gif r.gif > two.gif && \"" LUMIVEX_FLASH "\" --gif - - < two.gif", "-" + report + "-" + report},
  };
  for (const auto& c : cases) {
    const Ran r = run(c.line, dir);
    EXPECT_EQ(r.status, 0) << c.line << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.line;
  }
  // what is not a GIF is found so at its start, not read to its end
  const Ran zero = run("\"" LUMIVEX_FLASH "\" --gif /dev/zero", dir);
  EXPECT_EQ(zero.status, 2);
  EXPECT_EQ(zero.err, "lumivex-flash: cannot read /dev/zero: not a GIF file\n");
}

// Arguments that are allowed but huge take no memory up front: an hour at
// 1000 Hz is measured a frame at a time (here it ends at its first frame,
// whose file cannot be written), within an address space of 1 GB.
TEST(CommandLine, AnHourAt1000HzTakesNoMemoryUpFront) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#else
  const Ran r = run("ulimit -v 1000000 && \"" LUMIVEX_FLASH "\" 1 --hz 1000 --seconds 3600 --frames no-such-folder");
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.err, "lumivex-flash: cannot write no-such-folder/frame-00000.png: No such file or directory\n");
#endif
}

// The largest recording the replay allows, a few frames of it: the memory a
// frame of that size needs, not a colour table sized by its pixels (2.4 GB
// where 1.2 GB is enough).
TEST(CommandLine, TheLargestRecordingTakesTheMemoryOfItsFrames) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#else
  const fs::path dir = scratch();
  std::ofstream(dir / "big.lvx") << "idle 10\nrecord big.gif 3 8192x8192\n";
  const Ran r = run("ulimit -v 1800000 && \"" LUMIVEX_REPLAY "\" big.lvx", dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir / "big.gif")) << r.err;
  fs::remove_all(dir);
#endif
}

}  // namespace
