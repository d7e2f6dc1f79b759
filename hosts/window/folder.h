// Where the window's screenshots and recordings go: a folder named by a
// setting, else lumivex in the person's pictures folder, made when the first
// picture needs it.
#pragma once
#include <string>

#include "hosts/window/settings.h"

namespace window {

// The folder, absolute: the one s.pictures names (a leading ~ is the home
// folder; a relative name is from the home folder when lumivex.conf gives
// it, else from the working directory), else xdg::pictures()/lumivex. The
// name alone, as given, when it cannot be made absolute.
std::string picturesfolder(const Settings& s);

// Makes folder, and the folders missing above it, if it is not there yet:
// false with "cannot make the folder FOLDER: REASON".
bool makefolder(const std::string& folder, std::string& err);

// The name a picture taken now is given before its ending, the screenshots'
// and the recordings' alike: lumivex-YYYYMMDD-HHMMSS, in local time (a
// second in the same second gets -2, -3 ..., files::firstfree).
std::string picturename();

}  // namespace window
