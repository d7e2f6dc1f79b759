// The program's entry, for the host that runs it: each executable's main
// (window, replay) and the tests call it once the host is ready.
#pragma once

// The original program's main: the menu loop until a choice of 0, then the
// start-up mode restored. Returns the status of a normal end (0); an end at
// once (Ctrl-C, a closed window) goes through host::quit instead.
int lumivex_run();
