#!/bin/sh
# `cmake --install` of the build tree under a per-user prefix and under the
# distribution's own: lumivex lands in PREFIX/bin, where the PATH finds it,
# except under /usr, where it stays in /usr/games, with what XScreenSaver
# reads beside it. The installed programs run from there.
#   install_test.sh BUILD_DIR VERSION
set -eu
build=$1
version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

prefix=$scratch/home/.local
cmake --install "$build" --prefix "$prefix" >"$scratch/log" 2>&1 || { cat "$scratch/log"; fail "install to $prefix"; }
[ -x "$prefix/bin/lumivex" ] || fail "no $prefix/bin/lumivex: $(cd "$prefix" && find . -name lumivex -type f)"
[ ! -e "$prefix/games" ] || fail "$prefix/games made under a per-user prefix"
out=$(env -i PATH="$prefix/bin:/usr/bin:/bin" lumivex --version) || fail "lumivex --version from $prefix/bin failed"
[ "$out" = "lumivex $version" ] || fail "lumivex --version said '$out'"
out=$("$prefix/bin/lumivex-replay" --version) || fail "lumivex-replay --version failed"
[ "$out" = "lumivex $version" ] || fail "lumivex-replay --version said '$out'"
# lumivex --terminal runs the lumivex-term installed beside it
out=$(env -i PATH=/usr/bin:/bin "$prefix/bin/lumivex" --terminal --version) || fail "lumivex --terminal --version failed"
[ "$out" = "lumivex-term $version" ] || fail "lumivex --terminal --version said '$out'"
# the desktop entry's command is what the PATH finds there
grep -qx 'Exec=lumivex' "$prefix/share/applications/lumivex.desktop" || fail "the desktop entry's Exec"
echo "install_test: $prefix/bin/lumivex --version: $out"
# XScreenSaver reads its hacks and their settings from /usr alone: nothing
# of it under a per-user prefix, where it would be files nobody reads, and
# the install says the line for ~/.xscreensaver instead
[ ! -e "$prefix/libexec/xscreensaver" ] || fail "$prefix/libexec/xscreensaver made under a per-user prefix"
[ ! -e "$prefix/share/xscreensaver" ] || fail "$prefix/share/xscreensaver made under a per-user prefix"
grep -qF "\"Lumivex\"  $prefix/bin/lumivex --root  \\n\\" "$scratch/log" ||
  fail "no line for ~/.xscreensaver in the install's output: $(grep -i xscreensaver "$scratch/log")"
[ -f "$prefix/share/man/man6/lumivex.6.gz" ] || fail "no lumivex(6) after the XScreenSaver part"

# the distribution's own prefix, staged: games stays
DESTDIR=$scratch/stage cmake --install "$build" --prefix /usr >"$scratch/log" 2>&1 || { cat "$scratch/log"; fail "install to /usr"; }
[ -x "$scratch/stage/usr/games/lumivex" ] || fail "no /usr/games/lumivex under DESTDIR"
[ ! -e "$scratch/stage/usr/bin/lumivex" ] || fail "/usr/bin/lumivex made"
"$scratch/stage/usr/games/lumivex" --version >/dev/null || fail "/usr/games/lumivex --version failed"
[ -x "$scratch/stage/usr/games/lumivex-term" ] || fail "no /usr/games/lumivex-term beside lumivex"
# the hack where XScreenSaver looks: the program installed, through a link
# relative to the prefix, so that a staged install (a package) keeps it
[ "$(readlink "$scratch/stage/usr/libexec/xscreensaver/lumivex")" = ../../games/lumivex ] ||
  fail "the hack's link under /usr: $(readlink "$scratch/stage/usr/libexec/xscreensaver/lumivex")"
[ -f "$scratch/stage/usr/share/xscreensaver/config/lumivex.xml" ] || fail "no XScreenSaver config under /usr"
echo "install_test: /usr/games/lumivex under /usr"
