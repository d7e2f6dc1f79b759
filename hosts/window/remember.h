// What the window remembers from one run to the next: the speed, window or
// full screen, and the window's size, as the person left them. Kept in the
// XDG state folder ($XDG_STATE_HOME/lumivex/remembered, else
// ~/.local/state/lumivex/remembered) in lumivex.conf's form, read before
// lumivex.conf (so the file, the variables and the options win over it), and
// written whole at the end of every run in a window, by the rules of a new
// file (files::Newfile): a run killed while writing it leaves the old one.
// Whether it is there says whether this is the window's first start ever.
// lumivex --forget removes it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/window/settings.h"

namespace window::remember {

// The file; "" when there is no home to keep it in.
std::string path();

// What a run changed in the window (Ctrl+F11 or Ctrl+F12, Alt+Enter, the
// window resized): only those are remembered, so that a setting given for
// one run (--speed 5) is not kept for the next.
struct Changes {
  bool speed = false;
  std::int64_t speednow = 0;
  bool window = false;
  bool windowed = false;
  bool size = false;
  int w = 0, h = 0;
};

// The remembered choices at path over s, their origins the file's lines; a
// bad line is one line in faults, as for lumivex.conf. Whether the file was
// there: false at the first start.
bool load(const std::string& path, Settings& s, std::vector<std::string>& faults);

// The file's text: what it held (was, as load read it) with the changes
// over it.
std::string text(const Settings& was, const Changes& c);

// Writes path whole: what it holds now with the changes over it (read again
// now, so that what another window remembered meanwhile is kept), its
// folder made (0700) when missing. False with the reason.
bool save(const std::string& path, const Changes& c, std::string& why);

// Removes the file: what was done, in words, or false with the reason.
bool forget(const std::string& path, std::string& said);

}  // namespace window::remember
