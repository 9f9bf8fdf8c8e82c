#!/usr/bin/env bash
# Recording benchmark: 10 s of a 1920x1080 screen that changes every frame, recorded
# (1) by the real vantrel binary through its record chord and (2) by ffmpeg's x11grab with
# the same audio and the same x264 preset, each pinned to the same 2 cores. Reports frames
# in each file, frames dropped and CPU seconds used.
#
# Usage: bench/record_bench.sh            (starts its own headless session)
#   VANTREL_BUILD_DIR   build folder holding src/vantrel (default: build)
#   BENCH_CORES         cores to pin both recorders to (default: 0,1)
#   BENCH_SECONDS       recording length (default: 10)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ -z "${VANTREL_BENCH_IN_SESSION:-}" ]; then
  export VANTREL_BENCH_IN_SESSION=1
  exec "$root/scripts/with-session" "$0" "$@"
fi

build_dir=${VANTREL_BUILD_DIR:-$root/build}
binary="$build_dir/src/vantrel"
cores=${BENCH_CORES:-0,1}
seconds=${BENCH_SECONDS:-10}
preset=ultrafast # what the writer picks on 2 cores
work=$(mktemp -d /tmp/vantrel-record-bench.XXXXXX)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

[ -x "$binary" ] || { echo "no binary at $binary (build the vantrel target first)" >&2; exit 1; }
others=$(python3 -c "import os; c={int(x) for x in '$cores'.split(',')}; print(','.join(str(x) for x in sorted(os.sched_getaffinity(0)-c)) or '0')")

# CPU seconds (user + system) a process has used so far.
cpu_of() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$1/stat"; }

# The moving picture: a full-screen test pattern at 60 frames a second, kept off the
# recorders' cores; a steady tone into the default sink as the system audio.
taskset -c "$others" ffplay -loglevel error -fs -noborder -an -f lavfi -i "testsrc2=size=1920x1080:rate=60" &
pids+=($!)
taskset -c "$others" ffmpeg -loglevel error -re -f lavfi -i "sine=frequency=440:sample_rate=48000" -f pulse default &
pids+=($!)
sleep 2
monitor="$(pactl get-default-sink).monitor"

# 1. Vantrel through its record chord.
home="$work/home"
mkdir -p "$home"
HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
  QT_LOGGING_RULES="app.vantrel.recording.info=true" \
  taskset -c "$cores" "$binary" >"$work/vantrel.log" 2>&1 &
app=$!
pids+=($app)
sleep 3
xdotool mousemove 960 700
before=$(cpu_of "$app")
xdotool key ctrl+alt+r
sleep "$seconds"
xdotool key ctrl+alt+r
for _ in $(seq 1 300); do
  grep -q "đã lưu →" "$work/vantrel.log" && break
  sleep 0.1
done
after=$(cpu_of "$app")
file=$(find "$home" -name 'recording-*.mp4' | head -n 1)
[ -n "$file" ] || { echo "vantrel wrote no file; its log:" >&2; cat "$work/vantrel.log" >&2; exit 1; }

probe() { # probe FILE -> "duration frames" of the video stream
  ffprobe -v error -select_streams v:0 -count_packets \
    -show_entries stream=nb_read_packets,duration -of default=nw=1:nk=1 "$1" | paste -sd" "
}
read -r v_duration v_frames <<<"$(probe "$file")"
v_cpu=$(echo "$after - $before" | bc)
v_expected=$(printf '%.0f' "$(echo "$v_duration * 60" | bc -l)")
v_dropped=$(( v_expected > v_frames ? v_expected - v_frames : 0 ))

# 2. ffmpeg x11grab on the same screen, audio and cores.
TIMEFORMAT='%U %S'
{ time taskset -c "$cores" ffmpeg -y -nostdin -loglevel error -stats \
    -f x11grab -framerate 60 -video_size 1920x1080 -i "$DISPLAY" \
    -f pulse -i "$monitor" -t "$seconds" \
    -c:v libx264 -preset "$preset" -pix_fmt yuv420p -c:a aac "$work/ffmpeg.mp4" 2>"$work/ffmpeg.log" ; } 2>"$work/ffmpeg.time"
read -r f_user f_sys <"$work/ffmpeg.time"
f_cpu=$(echo "$f_user + $f_sys" | bc)
f_dup=$(tr '\r' '\n' <"$work/ffmpeg.log" | grep -o 'dup=[0-9]*' | tail -n 1 | cut -d= -f2)
f_dup=${f_dup:-0}
read -r f_duration f_frames <<<"$(probe "$work/ffmpeg.mp4")"

target=$(( seconds * 60 ))
echo "record benchmark: ${seconds} s of a changing 1920x1080 screen, cores $cores, x264 preset $preset"
printf '%-8s %8s %8s %10s %8s\n' "" frames dropped duration cpu_s
printf '%-8s %8s %8s %10s %8s\n' vantrel "$v_frames" "$v_dropped" "$v_duration" "$v_cpu"
printf '%-8s %8s %8s %10s %8s\n' ffmpeg "$f_frames" "$f_dup" "$f_duration" "$f_cpu"
echo "target: at least $(( target * 99 / 100 )) of $target frames, and less CPU than ffmpeg"
