#!/usr/bin/env bash
# One entry for people and CI:
#   ./lumivex.sh run     install what is missing, build, start lumivex
#   ./lumivex.sh test    install what is missing, build, run every test
#   ./lumivex.sh build   install what is missing and build
#   ./lumivex.sh gallery build, then redraw the README's pictures in docs/gallery
# Packages come from Debian's archive; apt-get runs through sudo when not root.
set -euo pipefail
cd "$(dirname "$0")"

build_pkgs=(g++ cmake ninja-build pkg-config libpng-dev libgtest-dev libsdl2-dev)
test_pkgs=(xvfb xdotool x11-apps)

install() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "lumivex.sh: installing ${missing[*]}" >&2
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

build() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build
}

case "${1:-run}" in
  run)
    install "${build_pkgs[@]}"
    build
    exec build/lumivex
    ;;
  build)
    install "${build_pkgs[@]}"
    build
    ;;
  test)
    install "${build_pkgs[@]}" "${test_pkgs[@]}"
    build
    ctest --test-dir build --output-on-failure -j "$(nproc)"
    ;;
  gallery)
    install "${build_pkgs[@]}"
    build
    (cd docs/gallery && ../../build/lumivex-replay < gallery.lvx)
    ;;
  *)
    echo "usage: $0 [run|test|build|gallery]" >&2
    exit 2
    ;;
esac
