#!/bin/sh
# tests/layers_test.sh SOURCE: the layers, as the includes keep them
# (docs/design.md, the host boundary). machine/ includes nothing above it;
# program/ stands on machine/, its shared state and displays never on the
# driver, its shared state never on the displays; a host reaches the model
# only through machine/host.h and machine/frame.h (and the adapter's font,
# machine/font.h, which the window draws its notices in), and the program
# only through its entry, program/driver/lumivex.h. Each include that
# crosses a layer is printed, and the test fails.
set -u
cd "$1" || exit 2
out=$(
  grep -rnE '^#include "' machine | grep -vE '#include "machine/'
  grep -rnE '^#include "' program | grep -vE '#include "(machine|program)/'
  grep -rnE '^#include "program/driver/' program/displays program/shared
  grep -rnE '^#include "program/displays/' program/shared
  grep -rnE '^#include "(machine|program)/' hosts |
    grep -vE '#include "(machine/(host|frame|font)\.h|program/driver/lumivex\.h)"'
)
if [ -n "$out" ]; then
  echo "includes that cross a layer:"
  echo "$out"
  exit 1
fi
