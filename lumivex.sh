#!/usr/bin/env bash
# One entry for people and CI; each command installs what it is missing
# first. ./lumivex.sh help lists the commands, a line each (usage() below).
# The builds are CMake's presets (CMakePresets.json); packages come from
# Debian's archive, through sudo when not root.
set -euo pipefail
here=$PWD  # where lumivex starts: a relative --pictures is from there
cd "$(dirname "$0")"

usage() {
  cat <<'EOF'
usage: ./lumivex.sh [COMMAND [ARGUMENT...]]   (no command: run)
  run [OPTION...]     build, start lumivex with the options where called from
  test                build, then run every test
  build               build lumivex, lumivex-replay and lumivex-flash
  gallery             redraw docs/gallery, check its recordings' flashing
  quick               build, then every test but the long ones (ctest -LE long)
  asan                every test again under AddressSanitizer and UBSan
  tsan                the window's, the saver's and the recorder's tests under ThreadSanitizer
  fuzz [SECONDS]      each fuzz target SECONDS (30) on FUZZ_WORKERS each
  bench               build and run the benchmarks
  package             build the Debian package, print its path
  package-check       build the package and check it end to end
  web [PORT]          build the page, serve it on 127.0.0.1:PORT (8000)
  web-test            the node replay and the page in headless Chromium
  web-bench [RUNS [PAGE]]  the page's pass rates beside the replays'
  help                this list (also -h, --help)
EOF
}

build_pkgs=(g++ cmake ninja-build pkg-config libpng-dev libgif-dev libsdl2-dev libxext-dev)
test_pkgs=(libgtest-dev xvfb xdotool libxfixes-dev xscreensaver x11-xserver-utils python3 tmux)
fuzz_pkgs=(clang libclang-rt-14-dev)
bench_pkgs=(libbenchmark-dev xvfb xauth)
package_pkgs=(dpkg-dev file)
check_pkgs=(lintian man-db desktop-file-utils appstream python3)
web_pkgs=(emscripten dpkg-dev python3 python3-websocket chromium)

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

# Configures and builds one preset (and only the targets named after it, if
# any). Silent when everything is up to date.
build() {
  local preset=$1
  shift
  local dir=build
  [ "$preset" = default ] || dir=build-$preset
  # configured afresh when new or when the presets changed; CMake itself sees
  # to changes of the CMakeLists
  if [ ! -f "$dir/build.ninja" ] || [ CMakePresets.json -nt "$dir/CMakeCache.txt" ]; then
    cmake --preset "$preset" >/dev/null
  fi
  local targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  if ninja -C "$dir" -n "$@" 2>/dev/null | grep -q '^ninja: no work to do'; then
    return 0
  fi
  cmake --build --preset "$preset" "${targets[@]}"
}

case "${1:-run}" in
  run)
    install "${build_pkgs[@]}"
    build default lumivex
    shift || true
    bin=$PWD/build/lumivex
    cd "$here"
    exec "$bin" "$@"
    ;;
  build)
    install "${build_pkgs[@]}"
    build default
    ;;
  test)
    install "${build_pkgs[@]}" "${test_pkgs[@]}"
    build default
    ctest --preset default -j "$(nproc)"
    ;;
  quick)
    install "${build_pkgs[@]}" "${test_pkgs[@]}"
    build default
    ctest --preset quick -j "$(nproc)"
    ;;
  asan)
    install "${build_pkgs[@]}" "${test_pkgs[@]}"
    build asan
    ctest --preset asan -j "$(nproc)"
    ;;
  tsan)
    install "${build_pkgs[@]}" "${test_pkgs[@]}"
    # only what those tests run: the threads are the window host's
    build tsan lumivex lumivex-replay window_tests saver_tests record_tests
    ctest --preset tsan -j "$(nproc)"
    ;;
  fuzz)
    install "${build_pkgs[@]}" "${fuzz_pkgs[@]}"
    build fuzz
    secs="${2:-30}"
    cores=$(nproc)
    # FUZZ_WORKERS processes for each target, by default half the cores (1 to 8)
    workers="${FUZZ_WORKERS:-$(( cores / 2 < 1 ? 1 : (cores / 2 > 8 ? 8 : cores / 2) ))}"
    for t in console script line program gif; do
      # new inputs go to a scratch copy, so the seeds in the repository stay as they are
      work=$(mktemp -d)
      cp fuzz/corpus/$t/* "$work"/
      echo "fuzz: $t for ${secs}s on $workers workers"
      status=0
      (cd "$work" && "$OLDPWD/build-fuzz/fuzz/${t}_fuzz" -fork="$workers" -max_total_time="$secs" \
        -artifact_prefix="$OLDPWD/" "$work" >"$work.log" 2>&1) || status=$?
      # the last line of progress: executions, coverage, corpus
      grep -E '^#[0-9]+: cov:' "$work.log" | tail -1 || true
      grep -E 'ERROR|SUMMARY|Test unit written|crash-' "$work.log" || true
      [ "$status" -eq 0 ] || tail -40 "$work.log"
      rm -rf "$work" "$work.log"
      [ "$status" -eq 0 ] || { echo "fuzz: $t failed" >&2; exit 1; }
    done
    ;;
  bench)
    install "${build_pkgs[@]}" "${bench_pkgs[@]}"
    build bench
    # the replay as the package and the default build make it, side by side
    build package lumivex-replay
    build default lumivex-replay
    echo "cores: $(nproc); load: $(cut -d' ' -f1-3 /proc/loadavg)"
    LUMIVEX_PACKAGE_REPLAY=build-package/lumivex-replay LUMIVEX_DEFAULT_REPLAY=build/lumivex-replay \
      build-bench/bench/lumivex_bench
    build-bench/bench/lumivex_bench_gif
    # the window host full screen on virtual displays of 1920 x 1080 and
    # 3840 x 2160, max speed; no GPU there, so it takes its own software path
    LUMIVEX_SPEED=max xvfb-run -a -s "-screen 0 1920x1080x24" build-bench/bench/lumivex_bench_window
    LUMIVEX_SPEED=max xvfb-run -a -s "-screen 0 3840x2160x24" build-bench/bench/lumivex_bench_window \
      --benchmark_filter='startup|present|display|maxspeed'
    # lumivex itself at the default speed, full screen: its CPU and the X server's
    /usr/bin/python3 bench/window_share.py build-bench/lumivex 5 1920x1080 3840x2160
    # and with a recording running, side by side
    LUMIVEX_SPEED=max LUMIVEX_WINDOW=1 SDL_RENDER_DRIVER=software \
      xvfb-run -a -s "-screen 0 1920x1080x24" build-bench/bench/lumivex_bench_record
    ;;
  gallery)
    install "${build_pkgs[@]}"
    build default
    (cd docs/gallery && ../../build/lumivex-replay < gallery.lvx)
    # the recordings are put before many people: each must pass the flash
    # meter as it plays
    build/lumivex-flash --gif docs/gallery/*.gif
    ;;
  package)
    install "${build_pkgs[@]}" "${package_pkgs[@]}"
    # only the package's path on standard output
    build package >&2
    log=$(cd build-package && cpack -G DEB 2>&1) || { echo "$log" >&2; exit 1; }
    echo "$log" | sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p'
    ;;
  package-check)
    install "${build_pkgs[@]}" "${package_pkgs[@]}" "${check_pkgs[@]}"
    deb=$(./lumivex.sh package)
    .ci/package-check "$deb"
    ;;
  web|web-test|web-bench)
    install "${build_pkgs[@]}" "${web_pkgs[@]}"
    # Debian's emscripten finds its own modules there when node is not Debian's
    export NODE_PATH=/usr/share/nodejs
    hosts/web/sources.sh build-web/third-party
    build web
    if [ "$1" = web ]; then
      exec /usr/bin/python3 hosts/web/serve.py build-web/page "${2:-8000}"
    fi
    # LUMIVEX_NATIVE_REPLAY, LUMIVEX_NATIVE_FLASH: a native lumivex-replay to
    # hold the page to and lumivex-flash to check its recordings with, else this build's
    native=${LUMIVEX_NATIVE_REPLAY:-}
    flash=${LUMIVEX_NATIVE_FLASH:-}
    if [ -z "$native" ] || [ -z "$flash" ]; then
      build default lumivex-replay lumivex-flash
      native=${native:-build/lumivex-replay}
      flash=${flash:-build/lumivex-flash}
    fi
    if [ "$1" = web-bench ]; then
      exec /usr/bin/python3 tests/web/rates.py build-web "$native" "${2:-2}" ${3:+"$3"}
    fi
    /usr/bin/python3 tests/web/replay_test.py "$native" build-web/lumivex-replay-node
    /usr/bin/python3 tests/web/browser_test.py build-web/page "$native" "$flash"
    ;;
  help|-h|--help)
    usage
    ;;
  *)
    echo "lumivex.sh: no command '$1'" >&2
    usage >&2
    exit 2
    ;;
esac
