#!/usr/bin/env bash
# What lumivex costs as a screen saver's hack: the process's share of a core
# drawing into a 1920 x 1080 window (the root window of a virtual display of
# that size, as --root draws without XScreenSaver), at the default speed, on
# the host's software path; and over a long run (a soak), whether anything
# grows: memory, threads, open files.
#   bench/saver.sh cpu LUMIVEX [SECONDS] [DISPLAY...]   each display for SECONDS (default 60), guard on and off
#   bench/saver.sh soak LUMIVEX MINUTES [OPTION...]      one line a minute; the options default to
#                                                        --display random --cycle 1 (every display in turn)
# Needs Xvfb. Figures go to standard output.
set -euo pipefail
what=$1
bin=$2
shift 2
hz=$(getconf CLK_TCK)

# A virtual display of its own, 1920 x 1080, held open by a client so that
# the server does not reset between the runs.
fd=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fd" 2>/dev/null &
xpid=$!
trap 'kill $xpid 2>/dev/null || true; rm -f "$fd"' EXIT
for _ in $(seq 100); do [ -s "$fd" ] && break; sleep 0.05; done
export DISPLAY=:$(head -1 "$fd")
unset XSCREENSAVER_WINDOW LUMIVEX_SPEED LUMIVEX_WINDOW LUMIVEX_STATS LUMIVEX_DISPLAY LUMIVEX_FLASH_GUARD

# user + system CPU ticks of a process, its threads included
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

case "$what" in
  cpu)
    secs=${1:-60}
    shift || true
    displays=("$@")
    [ ${#displays[@]} -gt 0 ] || displays=(shades weave texture)
    echo "cores: $(nproc); load: $(cut -d' ' -f1-3 /proc/loadavg)"
    # each display with the flash guard on and off, one after the other
    for d in "${displays[@]}"; do
      for guard in on off; do
        "$bin" --root --display "$d" --flash-guard="$guard" &
        pid=$!
        sleep 3  # started, the first frames drawn
        t0=$(ticks $pid)
        s0=$(date +%s.%N)
        sleep "$secs"
        t1=$(ticks $pid)
        s1=$(date +%s.%N)
        kill -TERM $pid
        wait $pid || true
        awk -v d="$d" -v g="$guard" -v t="$((t1 - t0))" -v hz="$hz" -v s0="$s0" -v s1="$s1" \
          'BEGIN { printf "%-14s guard %-3s %5.2f %% of a core over %.0f s\n", d, g, 100 * t / hz / (s1 - s0), s1 - s0 }'
      done
    done
    ;;
  soak)
    minutes=$1
    shift
    opts=("$@")
    [ ${#opts[@]} -gt 0 ] || opts=(--display random --cycle 1)
    echo "cores: $(nproc); load: $(cut -d' ' -f1-3 /proc/loadavg); lumivex --root ${opts[*]}"
    "$bin" --root "${opts[@]}" &
    pid=$!
    sleep 5
    sample() {
      local rss threads fds
      rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
      threads=$(awk '/^Threads/ {print $2}' "/proc/$pid/status")
      fds=$(ls "/proc/$pid/fd" | wc -l)
      echo "$1 min: rss ${rss} KiB, threads ${threads}, open files ${fds}, cpu $(ticks $pid) ticks"
    }
    sample 0
    for m in $(seq "$minutes"); do
      sleep 60
      sample "$m"
    done
    kill -TERM $pid
    wait $pid || status=$?
    echo "ended with status ${status:-0}"
    ;;
  *)
    echo "usage: bench/saver.sh cpu|soak LUMIVEX ..." >&2
    exit 2
    ;;
esac
