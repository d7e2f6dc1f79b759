#!/usr/bin/env bash
# hosts/web/sources.sh DIR: Debian's sources of zlib, libpng and giflib into
# DIR/zlib, DIR/libpng and DIR/giflib, for the web build. The page and the node
# replay compile them with emscripten, so that they write the same bytes as
# the native programs, which link the system's libraries. The versions installed
# here come first, then any other the archive holds. apt-get source reads a
# private list of source archives made from the system's own (its deb lines
# as deb-src) and keeps its index under DIR, so the system's apt
# configuration is left as it is. Nothing is done when DIR holds them all already.
set -euo pipefail
dir=$1
[ -f "$dir/zlib/deflate.c" ] && [ -f "$dir/libpng/pngwrite.c" ] && [ -f "$dir/giflib/egif_lib.c" ] && exit 0
mkdir -p "$dir/apt/lists/partial" "$dir/apt/parts" "$dir/get"
dir=$(cd "$dir" && pwd)

# The system's archives as source archives, in both of apt's formats.
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  sed -e 's/^Types:.*$/Types: deb-src/' "$f" > "$dir/apt/parts/$(basename "$f")"
done
: > "$dir/apt/parts/system.list"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -n -e 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >> "$dir/apt/parts/system.list"
done
apt=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$dir/apt/parts"
     -o "Dir::State::Lists=$dir/apt/lists" -o "Debug::NoLocking=1")
apt-get "${apt[@]}" -qq update

# One source package: each version the archive lists, the installed one
# first, until one downloads and unpacks.
get() {
  local src=$1 bin=$2 out=$3
  local have
  have=$(dpkg-query -W -f='${source:Version}' "$bin" 2>/dev/null || true)
  local versions
  versions=$( { [ -n "$have" ] && echo "$have"; apt-cache "${apt[@]}" showsrc "$src" | sed -n 's/^Version: //p'; } | awk '!seen[$0]++')
  for v in $versions; do
    rm -rf "$dir/get"/*
    if (cd "$dir/get" && apt-get "${apt[@]}" -qq source "$src=$v" >/dev/null 2>&1); then
      local tree
      tree=$(find "$dir/get" -mindepth 1 -maxdepth 1 -type d | head -1)
      rm -rf "${dir:?}/$out"
      mv "$tree" "$dir/$out"
      echo "$src $v" > "$dir/$out/.debian-version"
      echo "sources.sh: $src $v" >&2
      return 0
    fi
  done
  echo "sources.sh: cannot fetch the source of $src from the archive" >&2
  return 1
}
[ -f "$dir/zlib/deflate.c" ] || get zlib zlib1g zlib
[ -f "$dir/libpng/pngwrite.c" ] || get libpng1.6 libpng16-16 libpng
[ -f "$dir/giflib/egif_lib.c" ] || get giflib libgif7 giflib
rm -rf "$dir/get"
