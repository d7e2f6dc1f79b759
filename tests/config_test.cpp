// A settings file's lines taken apart, the file read, and where a person's
// folders are by the XDG base and user directories.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hosts/shared/config/conf.h"
#include "hosts/shared/config/xdg.h"
#include "tests/scratch.h"

namespace {

namespace fs = std::filesystem;

// Every kind of line: what it gives, a setting (name and value) or a fault
// (the words it holds), at its line.
TEST(SettingsFile, EachLineIsASettingACommentABlankOrAFault) {
  struct Case {
    const char* line;
    const char* name;   // a setting's; nullptr for none
    const char* value;  // or, with no name, the fault's words (nullptr: nothing at all)
  } cases[] = {
      {"speed = 2000", "speed", "2000"},
      {"speed=2000", "speed", "2000"},
      {"  \tspeed \t=\t 2000 \t ", "speed", "2000"},
      {"pictures = /home/me/My Pictures", "pictures", "/home/me/My Pictures"},
      {"pictures = /a#b", "pictures", "/a#b"},  // a # after the start is the value's
      {"display =", "display", ""},
      {"speed-steps = -3", "speed-steps", "-3"},
      {"a = b = c", "a", "b = c"},
      {"speed = 2000\r", "speed", "2000"},  // a line ended as Windows ends it
      {"# a comment", nullptr, nullptr},
      {"   # an indented one = with an equals", nullptr, nullptr},
      {"", nullptr, nullptr},
      {" \t ", nullptr, nullptr},
      {"just words", nullptr, "not a setting: a line is NAME = VALUE"},
      {"= 5", nullptr, "'' is not a setting's name"},
      {"Speed = 5", nullptr, "'Speed' is not a setting's name"},
      {"spe ed = 5", nullptr, "'spe ed' is not a setting's name"},
      {"speed = 20\x1b[2J", nullptr, "a control character in the line"},
      {"speed = 2\b", nullptr, "a control character"},
  };
  for (const auto& c : cases) {
    // two lines before it, so that its number is 3
    const conf::Text t = conf::parse(std::string("# first\n\n") + c.line + "\nafter = 1\n");
    ASSERT_FALSE(t.entries.empty()) << c.line;
    EXPECT_EQ(t.entries.back().name, "after") << c.line;
    EXPECT_EQ(t.entries.back().line, 4) << c.line;
    if (c.name) {
      ASSERT_EQ(t.entries.size(), 2u) << c.line;
      EXPECT_EQ(t.entries[0].name, c.name) << c.line;
      EXPECT_EQ(t.entries[0].value, c.value) << c.line;
      EXPECT_EQ(t.entries[0].line, 3) << c.line;
      EXPECT_TRUE(t.faults.empty()) << c.line;
    } else {
      EXPECT_EQ(t.entries.size(), 1u) << c.line;
      if (!c.value) {
        EXPECT_TRUE(t.faults.empty()) << c.line;
        continue;
      }
      ASSERT_EQ(t.faults.size(), 1u) << c.line;
      EXPECT_EQ(t.faults[0].line, 3) << c.line;
      EXPECT_NE(t.faults[0].what.find(c.value), std::string::npos) << c.line << ": " << t.faults[0].what;
    }
  }
  // a NUL in a line, and a last line with no end
  const char raw[] = "speed = 1\0 2\nwindow = on";
  const conf::Text nul = conf::parse(std::string(raw, sizeof raw - 1));
  ASSERT_EQ(nul.faults.size(), 1u);
  EXPECT_EQ(nul.faults[0].line, 1);
  ASSERT_EQ(nul.entries.size(), 1u);
  EXPECT_EQ(nul.entries[0].value, "on");
}

// What reading a file gives: its text; nothing and no fault where there is
// no file, or no folder for one; the reason where something is there that
// is not a file to read.
TEST(SettingsFile, ReadingItWhereItIsOrIsNot) {
  const ScratchDir d("settings-read");
  std::ofstream(d.path + "plain") << "speed = 2000\n";
  std::ofstream(d.path + "notafolder") << "a file\n";
  fs::create_directories(d.path + "folder");
  std::ofstream(d.path + "long") << std::string(conf::most + 1, '#');
  ::mkfifo((d.path + "fifo").c_str(), 0600);
  struct Case {
    const char* name;
    bool ok;
    const char* text;  // or the reason
  } cases[] = {
      {"plain", true, "speed = 2000\n"},
      {"missing", true, ""},
      {"missing-folder/lumivex.conf", true, ""},
      {"notafolder/lumivex.conf", true, ""},
      {"folder", false, "Is a directory"},
      {"fifo", false, "not a regular file"},
      {"long", false, "longer than 64 KiB"},
  };
  for (const auto& c : cases) {
    std::string text = "left over", why;
    EXPECT_EQ(conf::read(d.path + c.name, text, why), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(text, c.text) << c.name;
    } else {
      EXPECT_EQ(why, c.text) << c.name;
      EXPECT_EQ(text, "") << c.name;
    }
  }
}

// The variables a case sets, for the length of the case, the others unset.
class Environment {
 public:
  explicit Environment(std::vector<std::pair<const char*, std::string>> set) {
    for (const char* n : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_PICTURES_DIR"}) {
      const char* v = std::getenv(n);
      was_.push_back({n, v ? std::string(v) : std::string(), v != nullptr});
      unsetenv(n);
    }
    for (const auto& [n, v] : set) setenv(n, v.c_str(), 1);
  }
  ~Environment() {
    for (const auto& w : was_) {
      if (w.set) setenv(w.name, w.value.c_str(), 1);
      else unsetenv(w.name);
    }
  }

 private:
  struct Was {
    const char* name;
    std::string value;
    bool set;
  };
  std::vector<Was> was_;
};

// The base folders: an absolute variable, else the home's own; a relative
// one is ignored, as the base directories say.
TEST(Folders, ConfigAndStateFromTheirVariablesElseTheHome) {
  struct Case {
    std::vector<std::pair<const char*, std::string>> env;
    const char *config, *state;
  } cases[] = {
      {{{"HOME", "/home/me"}}, "/home/me/.config", "/home/me/.local/state"},
      {{{"HOME", "/home/me"}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_STATE_HOME", "/st"}}, "/cfg", "/st"},
      {{{"HOME", "/home/me"}, {"XDG_CONFIG_HOME", "cfg"}, {"XDG_STATE_HOME", ""}}, "/home/me/.config",
       "/home/me/.local/state"},
  };
  for (const auto& c : cases) {
    const Environment e(c.env);
    EXPECT_EQ(xdg::config(), c.config);
    EXPECT_EQ(xdg::state(), c.state);
  }
  // no HOME: the password database's home
  const Environment none({});
  EXPECT_FALSE(xdg::home().empty());
  EXPECT_EQ(xdg::home()[0], '/');
}

// user-dirs.dirs as xdg-user-dir reads it: "$HOME/..." or an absolute path,
// in double quotes, shell escapes undone, the last line winning; anything
// else is no folder.
TEST(Folders, WhatUserDirsSays) {
  struct Case {
    const char* dirs;
    const char* want;
  } cases[] = {
      {"XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "/home/me/Pictures"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "/home/me/Bilder"},
      {"XDG_PICTURES_DIR=\"/srv/pics\"", "/srv/pics"},
      {"XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\"\n", "/home/me/My \"Pics\""},
      {"XDG_PICTURES_DIR=\"$HOME/\"\n", "/home/me"},  // disabled: the home folder, as xdg-user-dir says
      {"XDG_PICTURES_DIR=\"$HOME/a\"\nXDG_PICTURES_DIR=\"$HOME/b\"\n", "/home/me/b"},
      {"  XDG_PICTURES_DIR=\"$HOME/x\"\n", "/home/me/x"},
      {"XDG_PICTURES_DIR=\"relative/x\"\n", ""},
      {"XDG_PICTURES_DIR=\"$HOMEWARD/x\"\n", ""},
      {"XDG_PICTURES_DIR=\"$HOME/$USER\"\n", ""},
      {"XDG_PICTURES_DIR=\"`rm -rf /`\"\n", ""},
      {"XDG_PICTURES_DIR=\"$HOME/unclosed\n", ""},
      {"XDG_PICTURES_DIR=$HOME/unquoted\n", ""},
      {"XDG_PICTURES_DIRS=\"$HOME/x\"\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(xdg::userdir(c.dirs, "XDG_PICTURES_DIR", "/home/me"), c.want) << c.dirs;
}

// The pictures folder: $XDG_PICTURES_DIR, else user-dirs.dirs in the config
// folder, else ~/Pictures where it is a folder, else the home folder.
TEST(Folders, ThePicturesFolderAndItsFallbacks) {
  const ScratchDir d("pictures-folders");
  const std::string home = d.path + "home";
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, std::string>> env;
    const char* dirs;  // user-dirs.dirs in the config folder, or nullptr
    bool pictures;     // ~/Pictures there
    std::string want;
  } cases[] = {
      {"the variable", {{"HOME", home}, {"XDG_PICTURES_DIR", "/srv/pics"}}, "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", true,
       "/srv/pics"},
      {"a relative variable is ignored", {{"HOME", home}, {"XDG_PICTURES_DIR", "pics"}}, nullptr, true,
       home + "/Pictures"},
      {"user-dirs.dirs", {{"HOME", home}}, "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", true, home + "/Bilder"},
      {"user-dirs.dirs in XDG_CONFIG_HOME", {{"HOME", home}, {"XDG_CONFIG_HOME", d.path + "cfg"}},
       "XDG_PICTURES_DIR=\"/elsewhere\"\n", false, "/elsewhere"},
      {"user-dirs.dirs naming none", {{"HOME", home}}, "XDG_MUSIC_DIR=\"$HOME/Music\"\n", true, home + "/Pictures"},
      {"~/Pictures", {{"HOME", home}}, nullptr, true, home + "/Pictures"},
      {"the home folder", {{"HOME", home}}, nullptr, false, home},
  };
  for (const auto& c : cases) {
    fs::remove_all(home);
    fs::remove_all(d.path + "cfg");
    fs::create_directories(home);
    const Environment e(c.env);
    if (c.dirs) {
      fs::create_directories(xdg::config());
      std::ofstream(xdg::config() + "/user-dirs.dirs") << c.dirs;
    }
    if (c.pictures) fs::create_directories(home + "/Pictures");
    EXPECT_EQ(xdg::pictures(), c.want) << c.what;
  }
}

}  // namespace
