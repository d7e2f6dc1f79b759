// The screenshot (Ctrl+F5): the frame last taken, as an indexed PNG in the
// pictures folder under a name of its time, and with LUMIVEX_TRANSCRIPT the
// run up to it beside it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "hosts/shared/files/newfile.h"
#include "hosts/shared/formats/snapshot.h"
#include "hosts/shared/streams/streams.h"
#include "hosts/window/exchange.h"
#include "hosts/window/folder.h"
#include "hosts/window/video.h"

namespace window {

void Video::screenshot(std::int64_t speed) {
  const std::string stem = picturename();
  const std::filesystem::path dir = folder_;
  // The screen at 1280 x 960 (snapshot.h), its 4:3 in square pixels, so
  // that any viewer shows it in its shape; still indexed, the exact colours
  // of the palette, each pixel of the frame repeated (lumivex-replay's snap
  // gives the frame at its own size).
  using snapshot::shotw, snapshot::shoth;
  // A new file every time, never over one that is there (nor through a link
  // planted under the name): a second shot in the same second gets -2, -3...
  std::string err, full = (dir / (stem + ".png")).string();
  files::Newfile out;
  bool ok = makefolder(folder_, err) && out.open(full, err) && snapshot::write(out, shown_, err, shotw, shoth);
  const std::string name = !ok ? std::string() : files::firstfree(stem, ".png", [&](const std::string& n, std::string& e) {
    full = (dir / n).string();
    return out.place(full, files::Mode::create, e) ? 0 : out.failure();
  }, err);
  ok = ok && !name.empty();
  if (ok && transcript_) {
    // the run up to this frame beside it, under the same name: lumivex-replay
    // makes the same picture of it again, as NAME-again.png
    const std::string script = full.substr(0, full.size() - 4) + ".lvx";
    files::Newfile f;
    const std::string text = x_.shownscript() + "snap \"" + name.substr(0, name.size() - 4) + "-again.png\" " +
                             std::to_string(shotw) + "x" + std::to_string(shoth) + "\n";
    std::string why;
    if (!f.open(script, why) || std::fwrite(text.data(), 1, text.size(), f.file()) != text.size() ||
        !f.close(why) || !f.place(script, files::Mode::create, why)) {
      if (why.empty()) why = std::strerror(errno);
      std::fprintf(stderr, "lumivex: cannot write %s: %s\n", streams::printable(script).c_str(),
                   streams::printable(why).c_str());
    } else {
      std::fprintf(stderr, "lumivex: the run up to it, %s\n", streams::printable(script).c_str());
    }
  }
  if (ok) {
    std::fprintf(stderr, "lumivex: screenshot %s\n", streams::printable(full).c_str());
    notice("saved " + full, true);
  } else {
    std::fprintf(stderr, "lumivex: cannot write %s: %s\n", streams::printable(full).c_str(),
                 streams::printable(err).c_str());
    notice("screenshot failed: " + err, true);
  }
  settitle(speed);
}

}  // namespace window
