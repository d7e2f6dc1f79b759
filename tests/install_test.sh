#!/bin/sh
# `cmake --install` of the build tree under a per-user prefix and under the
# distribution's own: lumivex lands in PREFIX/bin, where the PATH finds it,
# except under /usr, where it stays in /usr/games. The installed programs
# run from there.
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
# the desktop entry's command is what the PATH finds there
grep -qx 'Exec=lumivex' "$prefix/share/applications/lumivex.desktop" || fail "the desktop entry's Exec"
echo "install_test: $prefix/bin/lumivex --version: $out"
# the hack where XScreenSaver looks: the program installed, through a link
# relative to the prefix, so that a staged install (a package) keeps it
hack=$prefix/libexec/xscreensaver/lumivex
[ -L "$hack" ] || fail "no link $hack"
[ "$(readlink -f "$hack")" = "$(readlink -f "$prefix/bin/lumivex")" ] || fail "$hack leads to $(readlink -f "$hack")"
[ -f "$prefix/share/xscreensaver/config/lumivex.xml" ] || fail "no XScreenSaver config"

# the distribution's own prefix, staged: games stays
DESTDIR=$scratch/stage cmake --install "$build" --prefix /usr >"$scratch/log" 2>&1 || { cat "$scratch/log"; fail "install to /usr"; }
[ -x "$scratch/stage/usr/games/lumivex" ] || fail "no /usr/games/lumivex under DESTDIR"
[ ! -e "$scratch/stage/usr/bin/lumivex" ] || fail "/usr/bin/lumivex made"
"$scratch/stage/usr/games/lumivex" --version >/dev/null || fail "/usr/games/lumivex --version failed"
[ "$(readlink "$scratch/stage/usr/libexec/xscreensaver/lumivex")" = ../../games/lumivex ] ||
  fail "the hack's link under /usr: $(readlink "$scratch/stage/usr/libexec/xscreensaver/lumivex")"
echo "install_test: /usr/games/lumivex under /usr"
