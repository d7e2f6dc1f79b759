/*
 * Runs the readers in turn over one Settings, so the last to write a field wins; the command line
 * is parsed twice, first into a scratch Settings for its action and mode.
 */
#include "hosts/window/sources.h"

#include "hosts/shared/config/conf.h"
#include "hosts/shared/config/xdg.h"
#include "hosts/window/remember.h"

namespace window {

std::string configfile() {
  const std::string d = xdg::config();
  return d.empty() ? d : d + "/lumivex/lumivex.conf";
}

Action gather(int argc, const char* const* argv, Settings& s, std::vector<std::string>& faults, std::string& err) {
  // What is asked, and in which mode, before anything else is read.
  Settings asked;
  const Action action = fromargs(argc, argv, asked, err);
  if (action == Action::help || action == Action::version || action == Action::bad) return action;
  // The mode is read from asked because the options reach s only in the last call.
  if (asked.live()) s.first = !remember::load(remember::path(), s, faults);
  if (const std::string conf = configfile(); !conf.empty()) {
    std::string text, why;
    if (conf::read(conf, text, why)) fromfile(conf, text, Kept::config, s, faults);
    else faults.push_back("cannot read " + conf + ": " + why);
  }
  if (!fromenv(s, err)) return Action::bad;
  // With speed 500 in the file, no variable and --speed 1000, s holds 500 until this call makes it
  // 1000.
  return fromargs(argc, argv, s, err);
}

}  // namespace window
