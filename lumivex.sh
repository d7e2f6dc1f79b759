#!/usr/bin/env bash
# One entry for people and CI:
#   ./lumivex.sh run     install what is missing, build, start lumivex
#   ./lumivex.sh test    install what is missing, build, run every test
#   ./lumivex.sh build   install what is missing and build
#   ./lumivex.sh gallery build, then redraw the README's pictures in docs/gallery
#   ./lumivex.sh asan    every test again under AddressSanitizer and UBSan
#   ./lumivex.sh fuzz [SECONDS]  each libFuzzer target for SECONDS (default 30)
#   ./lumivex.sh bench   build and run the benchmarks (window ones on a virtual display)
# Packages come from Debian's archive; apt-get runs through sudo when not root.
set -euo pipefail
cd "$(dirname "$0")"

build_pkgs=(g++ cmake ninja-build pkg-config libpng-dev libgtest-dev libsdl2-dev)
test_pkgs=(xvfb xdotool)
fuzz_pkgs=(clang libclang-rt-14-dev)
bench_pkgs=(libbenchmark-dev xvfb xauth)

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
  asan)
    install "${build_pkgs[@]}" "${test_pkgs[@]}"
    cmake --preset asan >/dev/null
    cmake --build --preset asan
    ctest --preset asan -j "$(nproc)"
    ;;
  fuzz)
    install "${build_pkgs[@]}" "${fuzz_pkgs[@]}"
    cmake --preset fuzz >/dev/null
    cmake --build --preset fuzz
    secs="${2:-30}"
    for t in console script line; do
      # new inputs go to a scratch copy, so the seeds in the repository stay as they are
      work=$(mktemp -d)
      cp fuzz/corpus/$t/* "$work"/
      echo "fuzz: $t for ${secs}s"
      status=0
      build-fuzz/fuzz/${t}_fuzz -max_total_time="$secs" -print_final_stats=1 "$work" >"$work.log" 2>&1 || status=$?
      grep -E 'stat::number_of_executed_units|ERROR|SUMMARY|Test unit written' "$work.log" || true
      [ "$status" -eq 0 ] || tail -40 "$work.log"
      rm -rf "$work" "$work.log"
      [ "$status" -eq 0 ] || { echo "fuzz: $t failed" >&2; exit 1; }
    done
    ;;
  bench)
    install "${build_pkgs[@]}" "${bench_pkgs[@]}"
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIVEX_BENCH=ON >/dev/null
    cmake --build build
    echo "cores: $(nproc)"
    build/bench/lumivex_bench
    # the window host on a virtual 1920 x 1080 display, software renderer, max speed
    LUMIVEX_SPEED=max LUMIVEX_WINDOW=1 SDL_RENDER_DRIVER=software \
      xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/lumivex_bench_window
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
