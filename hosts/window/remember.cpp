/*
 * Carries a few window settings from one run to the next in a text file. load lays the file's
 * values over the caller's Settings; save reads the file afresh, has text merge the run's changes
 * into it and replaces the file. No state is held between calls, and load, save and forget each
 * accept the empty name path can return.
 */
#include "hosts/window/remember.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "hosts/shared/config/conf.h"
#include "hosts/shared/config/xdg.h"
#include "hosts/shared/files/newfile.h"

namespace window::remember {

namespace {

// The folders of path that are missing, made for this user alone, as the
// base directories ask of a state folder.
bool makefolders(const std::string& path, std::string& why) {
  // The search starts at 1 to skip the root's slash, and the part after the last slash is never
  // made: /a/b/f makes /a, then /a/b.
  for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    const std::string d = path.substr(0, at);
    if (::mkdir(d.c_str(), 0700) != 0 && errno != EEXIST) {
      why = "cannot make the folder " + d + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

}  // namespace

std::string path() {
  const std::string d = xdg::state();
  return d.empty() ? d : d + "/lumivex/remembered";
}

bool load(const std::string& file, Settings& s, std::vector<std::string>& faults) {
  struct stat st{};
  // lstat does not follow a link, so even a dangling one counts as there; a file that is there but
  // unreadable still returns true, with a fault.
  if (file.empty() || ::lstat(file.c_str(), &st) != 0) return false;  // nothing there: the first start
  std::string text, why;
  if (conf::read(file, text, why)) fromfile(file, text, Kept::remembered, s, faults);
  else faults.push_back("cannot read " + file + ": " + why);
  return true;
}

std::string text(const Settings& was, const Changes& c) {
  Settings now = was;
  // A key is written if this run changed it or the file already held it, so a mere default is
  // never fixed in the file.
  auto kept = [&](Key k, bool changed) { return changed || now.origin(k).kind == Origin::remembered; };
  if (c.speed) now.speed = c.speednow;
  if (c.window) now.windowed = c.windowed;
  if (c.size) now.winw = c.w, now.winh = c.h;
  std::string t =
      "# What lumivex's window remembers from its last runs, written whole as each\n"
      "# run in a window ends; lumivex --forget removes it. lumivex.conf, the\n"
      "# variables and the options win over it.\n";
  const struct {
    Key k;
    const char* name;
    bool changed;
  } lines[] = {{Key::speed, "speed", c.speed}, {Key::window, "window", c.window}, {Key::size, "window-size", c.size}};
  for (const auto& l : lines)
    if (kept(l.k, l.changed) && !valueof(now, l.k).empty()) t += std::string(l.name) + " = " + valueof(now, l.k) + "\n";
  return t;
}

bool save(const std::string& file, const Changes& c, std::string& why) {
  if (file.empty()) {
    why = "no home folder to keep it in";
    return false;
  }
  Settings was;
  std::vector<std::string> ignored;  // said when it was read at the start
  std::string old, unread;
  // Without a readable file, was keeps its defaults and only the changes get written.
  if (conf::read(file, old, unread)) fromfile(file, old, Kept::remembered, was, ignored);
  const std::string t = text(was, c);
  if (!makefolders(file, why)) return false;
  files::Newfile out;
  if (!out.open(file, why)) return false;
  if (std::fwrite(t.data(), 1, t.size(), out.file()) != t.size()) {
    why = std::strerror(errno);
    return false;
  }
  // The order matters: the old file is replaced only once the new one has closed without error.
  return out.close(why) && out.place(file, files::Mode::replace, why);
}

bool forget(const std::string& file, std::string& said) {
  if (file.empty()) {
    said = "no home folder, so nothing remembered";
    return true;
  }
  if (::unlink(file.c_str()) == 0) {
    said = "forgot the remembered speed, window and size (removed " + file + ")";
    return true;
  }
  if (errno == ENOENT) {
    said = "nothing remembered to forget (no " + file + ")";
    return true;
  }
  said = "cannot remove " + file + ": " + std::strerror(errno);
  return false;
}

}  // namespace window::remember
