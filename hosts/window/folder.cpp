/*
 * Settles where pictures are saved and under what name. The path is worked out from the setting,
 * the home folder and the working directory without creating anything; making the folder is a
 * separate step that reports its failure.
 */
#include "hosts/window/folder.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "hosts/shared/config/xdg.h"

namespace window {

std::string picturesfolder(const Settings& s) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (s.pictures.empty()) {
    const std::string p = xdg::pictures();
    if (!p.empty()) return p + "/lumivex";
    const fs::path here = fs::current_path(ec);  // no home at all: the working directory
    return ec ? std::string("lumivex") : (here / "lumivex").string();
  }
  std::string named = s.pictures;
  if (named == "~" || named.rfind("~/", 0) == 0) {
    const std::string h = xdg::home();
    // Keeps the slash: "~/shots" under /home/me gives /home/me/shots, while "~me/shots" counts as
    // a relative name.
    if (!h.empty()) named = h + named.substr(1);
  }
  fs::path p(named);
  if (p.is_relative()) {
    const std::string h = xdg::home();
    const fs::path from = s.origin(Key::pictures).kind == Origin::file && !h.empty() ? fs::path(h) : fs::current_path(ec);
    if (!ec) p = from / p;
  }
  // Resolved as text, without following links: /a/b/../c/ becomes /a/c/, then loses its last
  // slash; a lone / stays.
  std::string out = p.lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

bool makefolder(const std::string& folder, std::string& err) {
  if (folder.empty()) return true;  // the working directory
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // ec decides, as create_directories also returns false for a folder already there.
  if (!ec) return true;
  err = "cannot make the folder " + folder + ": " + ec.message();
  return false;
}

std::string picturename() {
  char stem[64];
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  std::strftime(stem, sizeof stem, "lumivex-%Y%m%d-%H%M%S", &tm);
  return stem;
}

}  // namespace window
