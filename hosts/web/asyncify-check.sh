#!/bin/sh
# The web build's link, its command line the arguments, failed when the
# Asyncify lists (asyncify-*.txt) name a function the program does not have:
# the lists name C++ functions, and one renamed or gone would otherwise
# change the instrumentation with no more than a warning.
log=$(mktemp) || exit 1
"$@" 2>"$log"
status=$?
cat "$log" >&2
if grep -q "Asyncify [a-z]*list contained a non-" "$log"; then
  echo "asyncify-check: an Asyncify list names a function that is not there (hosts/web/asyncify-*.txt)" >&2
  out=
  prev=
  for a in "$@"; do
    [ "$prev" = "-o" ] && out=$a
    prev=$a
  done
  [ -n "$out" ] && rm -f "$out"
  status=1
fi
rm -f "$log"
exit $status
