#!/usr/bin/env bash
# Memory benchmark: the real vantrel binary's resident memory at rest, read at four points:
#   start       the app has grabbed its hot keys and settled
#   screenshot  a full-screen screenshot (its chord) has been saved
#   recording   a recording of BENCH_SECONDS (its chord) has been stopped and saved
#   idle        BENCH_IDLE_SECONDS later, with nothing else done
# Each point shows RSS (VmRSS of /proc/<pid>/status) and PSS (smaps_rollup), in MB; PSS
# shares each library page among the processes that map it, so it moves with whatever else
# runs on the machine, while RSS counts the page whole. With a second binary in VANTREL_BASELINE_BINARY (e.g. a build of the previous commit), the same
# steps run on it in the same session and its figures are printed beside ours.
#
# Usage: bench/memory_bench.sh            (starts its own headless session)
#   VANTREL_BUILD_DIR          build folder holding src/vantrel (default: build)
#   VANTREL_BASELINE_BINARY    a previous vantrel binary to compare with (optional)
#   BENCH_SECONDS              recording length (default: 10)
#   BENCH_IDLE_SECONDS         rest before the last reading (default: 15)
#   BENCH_SETTLE_SECONDS       pause after each awaited log line before reading (default: 2)
#   BENCH_KEEP=1               keep the work folder and print its path: the logs, the files, and at
#                              each reading a copy of /proc/<pid>/smaps (where the memory is, by
#                              mapping) and the names of the process's threads
source "$(dirname "$0")/app-session.sh"
baseline=${VANTREL_BASELINE_BINARY:-}
seconds=${BENCH_SECONDS:-10}
idle=${BENCH_IDLE_SECONDS:-15}
settle=${BENCH_SETTLE_SECONDS:-2}
work=$(mktemp -d /tmp/vantrel-memory-bench.XXXXXX)
app=""
cleanup() {
  if [ -n "$app" ]; then
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
  fi
  if [ "${BENCH_KEEP:-}" = 1 ]; then echo "work folder kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

[ -x "$binary" ] || { echo "no binary at $binary (build the vantrel target first)" >&2; exit 1; }
if [ -n "$baseline" ] && [ ! -x "$baseline" ]; then
  echo "VANTREL_BASELINE_BINARY=$baseline is not an executable" >&2; exit 1
fi

# wait_for_line LOG PATTERN SECONDS: waits until LOG holds a line with the fixed string PATTERN
# (counting only lines past the first $skip ones), or fails with the log.
wait_for_line() {
  local log=$1 pattern=$2 limit=$3 skip=${4:-0}
  local deadline=$((SECONDS + limit))
  until tail -n "+$((skip + 1))" "$log" | grep -qF -- "$pattern"; do
    if ! kill -0 "$app" 2>/dev/null; then
      echo "vantrel exited while waiting for \"$pattern\"; its log:" >&2; cat "$log" >&2; exit 1
    fi
    if [ $SECONDS -ge $deadline ]; then
      echo "no \"$pattern\" within ${limit} s; the log:" >&2; cat "$log" >&2; exit 1
    fi
    sleep 0.1
  done
}

# memory PID LABEL -> "rss_mb pss_mb"; with BENCH_KEEP=1 it also keeps LABEL.smaps and
# LABEL.threads.
memory() {
  local rss pss
  if [ "${BENCH_KEEP:-}" = 1 ]; then
    cp "/proc/$1/smaps" "$work/$2.smaps" 2>/dev/null || true
    cat /proc/"$1"/task/*/comm >"$work/$2.threads" 2>/dev/null || true
  fi
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$1/status")
  pss=$(awk '/^Pss:/ { print $2 }' "/proc/$1/smaps_rollup")
  awk -v r="$rss" -v p="$pss" 'BEGIN { printf "%.1f %.1f", r / 1024, p / 1024 }'
}

# measure BINARY NAME: runs the four steps on BINARY and writes its readings to $work/NAME.
measure() {
  local bin=$1 name=$2
  local home="$work/$name-home" log="$work/$name.log" lines
  mkdir -p "$home"
  xdotool mousemove 960 700
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    QT_LOGGING_RULES="app.vantrel.*.info=true" \
    "$bin" >"$log" 2>&1 &
  app=$!
  local readings=()

  wait_for_line "$log" "[Vantrel] ready: hot keys grabbed, taking input" 60
  sleep "$settle"
  readings+=("$(memory "$app" "$name.start")")

  # A full-screen screenshot; it is saved when its file is there.
  lines=$(wc -l <"$log")
  xdotool key ctrl+alt+4
  wait_for_line "$log" "chụp OK" 60 "$lines"
  local deadline=$((SECONDS + 30))
  until [ -n "$(find "$home" -name 'screenshot*' -size +0 2>/dev/null | head -n 1)" ]; do
    [ $SECONDS -lt $deadline ] || { echo "no screenshot file; the log:" >&2; cat "$log" >&2; exit 1; }
    sleep 0.1
  done
  sleep "$settle"
  readings+=("$(memory "$app" "$name.screenshot")")

  # A recording through the record chord, stopped by the same chord.
  lines=$(wc -l <"$log")
  xdotool key ctrl+alt+r
  wait_for_line "$log" "[Recording] bắt đầu →" 60 "$lines"
  sleep "$seconds"
  lines=$(wc -l <"$log")
  xdotool key ctrl+alt+r
  wait_for_line "$log" "[Recording] đã lưu →" 120 "$lines"
  sleep "$settle"
  readings+=("$(memory "$app" "$name.recording")")

  sleep "$idle"
  readings+=("$(memory "$app" "$name.idle")")

  kill "$app"
  wait "$app" 2>/dev/null || true
  app=""
  printf '%s\n' "${readings[@]}" >"$work/$name"
}

row() { # row LABEL FILE COLUMN(1 = RSS, 2 = PSS)
  printf '%-18s' "$1"
  awk -v c="$3" '{ printf " %11s", $c }' "$2"
  printf '\n'
}

measure "$binary" this
[ -z "$baseline" ] || measure "$baseline" baseline

echo "memory benchmark (MB): screenshot of 1920x1080, recording of ${seconds} s, idle ${idle} s after it"
printf '%-18s %11s %11s %11s %11s\n' "" start screenshot recording idle
row "RSS this build" "$work/this" 1
[ -z "$baseline" ] || row "RSS baseline" "$work/baseline" 1
row "PSS this build" "$work/this" 2
[ -z "$baseline" ] || row "PSS baseline" "$work/baseline" 2
echo "target: RSS under 80 MB at idle"
