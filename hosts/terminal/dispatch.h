// lumivex --terminal: the window's program hands the run to lumivex-term,
// the terminal host, before anything of a window is started, so it needs
// no display and no video. Each host is its own program, since each
// provides the host:: functions the modelled PC calls.
#pragma once

namespace term {

// Whether the command line asks for the terminal: --terminal anywhere.
bool asked(int argc, char** argv);

// Runs lumivex-term from the folder of the running program, with the same
// arguments. Returns only if it could not be run: 1, a line said.
int handover(char** argv);

// The line lumivex --help adds for it.
extern const char* const usageline;

}  // namespace term
