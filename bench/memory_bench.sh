#!/usr/bin/env bash
# Memory benchmark: the real vantrel binary's resident memory, read at these points:
#   start       the app has grabbed its hot keys and settled
#   screenshot  a full-screen screenshot (its chord) has been saved
#   recording   a recording of BENCH_SECONDS (its chord) has been stopped and saved (the editor
#               opens on it by itself)
#   editor open the editor shows the recording's timeline, its stills read
#   idle        BENCH_IDLE_SECONDS after the recording point, with nothing else done
#   editor playing  the most read while the editor plays, for BENCH_PLAY_SECONDS from its start,
#               the timeline of the recording followed by a one-hour 1080p60 movie (clicked in
#               the editor's library), read every half second
#   editor closed   BENCH_IDLE_SECONDS after the editor's Close
# The one-hour movie is made once by ffmpeg (a minute of a box moving over a plain page, 60 fps,
# a key frame every 120 frames, AAC sound, copied 60 times over) and kept in BENCH_CACHE.
# The editor's library, and so the movie's place in it, and the Play and Close buttons are
# found on its window as it opens on a 1920 × 1080 recording in the session's 1920 × 1080 screen.
# Each point shows RSS (VmRSS of /proc/<pid>/status) and PSS (smaps_rollup), in MB; PSS
# shares each library page among the processes that map it, so it moves with whatever else
# runs on the machine, while RSS counts the page whole. With a second binary in VANTREL_BASELINE_BINARY (e.g. a build of the previous commit), the same
# steps run on it in the same session and its figures are printed beside ours.
#
# Where "editor closed" stands (two cores, 85 MB against 71 MB at start): ~11 MB of the growth is
# library code and read-only data touched by recording, playing and the screenshot, resident
# for the rest of the run: libavcodec 4.5 MB, libavformat 1.3, libx264 1.0, libavutil, libswscale
# and libyuv 1.2, Qt's image-format plugins and their libraries 1.3 (loaded by the screenshot),
# fonts 0.4, the vantrel binary 0.8. The rest is anonymous: the .bss tables of libx264 and
# libavcodec (0.6 MB), and the heap, 2.8 MB above its start of which 0.8 MB is held by live
# objects and the rest free space that live objects keep from being trimmed. Read with
# BENCH_KEEP=1, from the smaps copies, by mapping.
#
# Usage: bench/memory_bench.sh            (starts its own headless session)
#   VANTREL_BUILD_DIR          build folder holding src/vantrel (default: build)
#   VANTREL_BASELINE_BINARY    a previous vantrel binary to compare with (optional)
#   BENCH_SECONDS              recording length (default: 10)
#   BENCH_IDLE_SECONDS         rest before the last reading (default: 15)
#   BENCH_SETTLE_SECONDS       pause after each awaited log line before reading (default: 2)
#   BENCH_PLAY_SECONDS         how long the editor plays (default: 30)
#   BENCH_CACHE                where the one-hour movie is kept (default: ~/.cache/vantrel-bench)
#   BENCH_KEEP=1               keep the work folder and print its path: the logs, the files, and at
#                              each reading a copy of /proc/<pid>/smaps (where the memory is, by
#                              mapping) and the names of the process's threads
source "$(dirname "$0")/app-session.sh"
baseline=${VANTREL_BASELINE_BINARY:-}
seconds=${BENCH_SECONDS:-10}
idle=${BENCH_IDLE_SECONDS:-15}
settle=${BENCH_SETTLE_SECONDS:-2}
play=${BENCH_PLAY_SECONDS:-30}
cache=${BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vantrel-bench}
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

# The one-hour 1080p60 movie, made once: a minute encoded, then copied 60 times over.
hour_movie() {
  local movie="$cache/hour-1080p60.mp4"
  if [ ! -s "$movie" ]; then
    mkdir -p "$cache"
    echo "making $movie (once)" >&2
    ffmpeg -nostdin -loglevel error -y -f lavfi \
      -i "color=c=0x2b3440:size=1920x1080:rate=60,drawbox=x='mod(t*240\,1800)':y=500:w=120:h=80:color=white:t=fill" \
      -f lavfi -i "sine=frequency=300:sample_rate=48000" -t 60 -c:v libx264 -preset veryfast -g 120 \
      -pix_fmt yuv420p -c:a aac -ac 2 -b:a 64k "$work/minute.mp4"
    for _ in $(seq 60); do echo "file '$work/minute.mp4'"; done >"$work/minutes.txt"
    ffmpeg -nostdin -loglevel error -y -f concat -safe 0 -i "$work/minutes.txt" -c copy "$work/hour.mp4"
    mv "$work/hour.mp4" "$movie"
    rm -f "$work/minute.mp4" "$work/minutes.txt"
  fi
  echo "$movie"
}

# click X Y: a left click at X, Y on the screen.
click() {
  xdotool mousemove "$1" "$2"
  sleep 0.2
  xdotool click 1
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

# peak PID LABEL SECONDS -> "rss_mb pss_mb" of the largest RSS read every half second.
peak() {
  local best="" best_rss=0 reading rss deadline=$((SECONDS + $3))
  while [ $SECONDS -lt "$deadline" ]; do
    reading=$(memory "$1" "$2")
    rss=${reading%% *}
    if awk -v a="$rss" -v b="$best_rss" 'BEGIN { exit !(a > b) }'; then
      best=$reading
      best_rss=$rss
    fi
    sleep 0.5
  done
  echo "$best"
}

# measure BINARY NAME: runs the steps on BINARY and writes its readings to $work/NAME.
measure() {
  local bin=$1 name=$2
  local home="$work/$name-home" log="$work/$name.log" lines
  mkdir -p "$home/Videos/Vantrel"
  # The one-hour movie in the videos folder, older than the recording to come: second in the
  # editor's library.
  ln "$hour" "$home/Videos/Vantrel/hour-1080p60.mp4" 2>/dev/null || cp "$hour" "$home/Videos/Vantrel/hour-1080p60.mp4"
  touch -d '1 hour ago' "$home/Videos/Vantrel/hour-1080p60.mp4"
  xdotool mousemove 960 700
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    QT_LOGGING_RULES="app.vantrel.*.info=true" \
    "$bin" >"$log" 2>&1 &
  app=$!
  local readings=()

  wait_for_line "$log" "[Vantrel] ready: " 60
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
  local saved=$SECONDS
  sleep "$settle"
  readings+=("$(memory "$app" "$name.recording")")

  # The editor opened on the recording: its timeline, then its stills and first frame.
  wait_for_line "$log" "editor: timeline has 1 clip" 60 "$lines"
  sleep $((settle + 5))
  readings+=("$(memory "$app" "$name.editor-open")")

  sleep $((saved + settle + idle - SECONDS > 0 ? saved + settle + idle - SECONDS : 0))
  readings+=("$(memory "$app" "$name.idle")")

  # The one-hour movie put after the recording (a click on it in the library), then played
  # from the start (the Play button).
  local editor x y w h
  editor=$(xdotool search --name '^Editing' | head -n 1)
  [ -n "$editor" ] || { echo "no editor window; the log:" >&2; cat "$log" >&2; exit 1; }
  eval "$(xdotool getwindowgeometry --shell "$editor" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
  x=$X y=$Y w=$WIDTH h=$HEIGHT
  lines=$(wc -l <"$log")
  click $((x + w - 86)) $((y + 122))
  wait_for_line "$log" "editor: timeline has 2 clips" 60 "$lines"
  sleep "$settle"
  lines=$(wc -l <"$log")
  click $((x + 266)) $((y + h - 182))
  wait_for_line "$log" "editor: playing at" 30 "$lines"
  readings+=("$(peak "$app" "$name.editor-playing" "$play")")

  # Closed by its Close button.
  click $((x + w - 151)) $((y + h - 42))
  local deadline=$((SECONDS + 30))
  while [ -n "$(xdotool search --name '^Editing' 2>/dev/null)" ]; do
    [ $SECONDS -lt $deadline ] || { echo "the editor did not close; the log:" >&2; cat "$log" >&2; exit 1; }
    sleep 0.1
  done
  sleep "$idle"
  readings+=("$(memory "$app" "$name.editor-closed")")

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

hour=$(hour_movie)
measure "$binary" this
[ -z "$baseline" ] || measure "$baseline" baseline

echo "memory benchmark (MB): screenshot of 1920x1080, recording of ${seconds} s, idle ${idle} s after it;"
echo "the editor playing ${play} s of the recording and a one-hour 1080p60 movie after it, closed ${idle} s"
printf '%-18s %11s %11s %11s %11s %11s %11s %11s\n' "" start screenshot recording "editor open" idle \
  "playing" "closed"
row "RSS this build" "$work/this" 1
[ -z "$baseline" ] || row "RSS baseline" "$work/baseline" 1
row "PSS this build" "$work/this" 2
[ -z "$baseline" ] || row "PSS baseline" "$work/baseline" 2
echo "target: RSS under 80 MB at idle"
echo "targets: RSS at most 150 MB with the editor open, 350 MB playing, under 80 MB closed"
