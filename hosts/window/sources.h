// The window's settings from every source, each over the one before: the
// defaults, what the window remembers (remember.h; for the window a person
// works in, not a screen saver), lumivex.conf, the environment, the command
// line. lumivex's main asks here, once.
#pragma once
#include <string>
#include <vector>

#include "hosts/window/settings.h"

namespace window {

// lumivex.conf: $XDG_CONFIG_HOME/lumivex/lumivex.conf, else
// ~/.config/lumivex/lumivex.conf; "" with no home.
std::string configfile();

// The settings for this command line, into s, and what it asks for. faults:
// the bad lines of the files (each left out, the rest taken) and a file that
// is there but cannot be read, to be said before anything else happens;
// err: the one line of bad usage or of a malformed variable (Action::bad).
// --help and --version are answered before any file or variable is read,
// so they work whatever those hold. s.first: nothing remembered yet.
Action gather(int argc, const char* const* argv, Settings& s, std::vector<std::string>& faults, std::string& err);

}  // namespace window
