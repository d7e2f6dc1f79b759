/*
 * Finds a person's folders by trying one source after another, an empty string meaning that none
 * gave an answer. pictures() draws on the rest: it takes home() and config(), loads user-dirs.dirs
 * through conf::read and lets userdir() pick the folder out of the text.
 */
#include "hosts/shared/config/xdg.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "hosts/shared/config/conf.h"

namespace xdg {

namespace {

bool absolute(const char* p) { return p && p[0] == '/'; }

}  // namespace

std::string home() {
  const char* h = std::getenv("HOME");
  if (absolute(h)) return h;
  // getpwuid_r: another thread of a host may read the database too
  std::vector<char> buf(16384);
  passwd pw{}, *got = nullptr;
  // A user without an entry gives 0 with got null, so both are tested. pw_dir points into buf and
  // is copied into the returned string before buf goes.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &got) == 0 && got && absolute(got->pw_dir)) return got->pw_dir;
  return "";
}

std::string base(const char* var, const char* fallback) {
  const char* v = std::getenv(var);
  if (absolute(v)) return v;
  const std::string h = home();
  return h.empty() ? h : h + "/" + fallback;
}

std::string userdir(std::string_view dirs, std::string_view name, const std::string& home) {
  std::string found;
  while (!dirs.empty()) {
    const auto nl = dirs.find('\n');
    std::string_view l = dirs.substr(0, nl);
    dirs.remove_prefix(nl == std::string_view::npos ? dirs.size() : nl + 1);
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    // The order matters: a matching name proves l long enough for the second substr, which would
    // otherwise throw.
    if (l.substr(0, name.size()) != name || l.substr(name.size(), 2) != "=\"") continue;
    l.remove_prefix(name.size() + 2);
    // the value, up to its closing quote, with \ escapes undone
    std::string v;
    bool closed = false, bad = false;
    for (std::size_t i = 0; i < l.size() && !closed; ++i) {
      const char c = l[i];
      if (c == '"') closed = true;
      else if (c == '\\' && i + 1 < l.size()) v += l[++i];
      else if (c == '`') bad = true;  // a command: not a folder's name
      else v += c;
    }
    if (!closed || bad) continue;
    // With home /h, $HOME/Pics/ becomes /h/Pics; $HOMEX/Pics fails here and is dropped below for
    // not starting with a slash.
    if (v.rfind("$HOME", 0) == 0 && (v.size() == 5 || v[5] == '/')) {
      if (home.empty()) continue;
      v = home + v.substr(5);
      while (v.size() > 1 && v.back() == '/') v.pop_back();
    } else if (v.empty() || v[0] != '/') {
      continue;
    }
    if (v.find('$') != std::string::npos) continue;  // another variable: not the file's format
    // No return yet: a later valid line replaces this one, while a later refused line leaves it
    // standing.
    found = v;
  }
  return found;
}

std::string pictures() {
  const char* v = std::getenv("XDG_PICTURES_DIR");
  if (absolute(v)) return v;
  const std::string h = home();
  const std::string cfg = config();
  if (!cfg.empty()) {
    std::string text, why;
    // A missing file reads as empty text, so it falls through to the home folder just as a failed
    // read does.
    if (conf::read(cfg + "/user-dirs.dirs", text, why)) {
      const std::string d = userdir(text, "XDG_PICTURES_DIR", h);
      if (!d.empty()) return d;
    }
  }
  if (h.empty()) return h;
  struct stat st{};
  if (::stat((h + "/Pictures").c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return h + "/Pictures";
  return h;
}

}  // namespace xdg
