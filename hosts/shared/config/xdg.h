// Where a person's files are, by the XDG base directories and user
// directories: the folders of configuration and state, the pictures folder.
// Read from the environment (and user-dirs.dirs) each time asked.
#pragma once
#include <string>
#include <string_view>

namespace xdg {

// The home folder: $HOME when it is an absolute path, else the password
// database's for this user; "" when neither says.
std::string home();

// A base folder: the variable var when it holds an absolute path (a relative
// one is ignored, as the base directories say), else home()/fallback; ""
// with no home.
std::string base(const char* var, const char* fallback);
inline std::string config() { return base("XDG_CONFIG_HOME", ".config"); }
inline std::string state() { return base("XDG_STATE_HOME", ".local/state"); }

// The folder user-dirs.dirs (its text, dirs) gives the variable name, as
// xdg-user-dir reads it: name="$HOME/path" or name="/path", shell escapes
// undone, the last such line winning; "" when it gives none, or in a form
// the file's format does not allow.
std::string userdir(std::string_view dirs, std::string_view name, const std::string& home);

// The pictures folder: $XDG_PICTURES_DIR when it is an absolute path, else
// XDG_PICTURES_DIR of config()/user-dirs.dirs (what xdg-user-dir PICTURES
// says), else ~/Pictures when it is a folder, else the home folder; ""
// with no home.
std::string pictures();

}  // namespace xdg
