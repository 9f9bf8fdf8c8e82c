#!/usr/bin/env bash
# Recording benchmark: 10 s of a 1920x1080 screen that changes every frame, recorded
# (1) by the real vantrel binary through its record chord and (2) by ffmpeg's x11grab with
# the same audio and the same x264 preset, each pinned to the same 2 cores while a CPU load
# runs on those cores. Reports frames in each file, frames lost, CPU seconds used, vantrel's
# own accounting line (where every tick of its render loop went), the longest gap between two
# consecutive frames of its file (what is lost should be spread, not lost in bursts) and its
# CPU per thread.
# ffmpeg's real frames are its frames minus the duplicates it inserted (dup=).
# Then the GUI thread's longest stall during a recording's start (record_start_bench, the
# writer made off the main thread beside the writer made on it), idle and under the same load
# on the same cores (target: at most 50 ms).
#
# Usage: bench/record_bench.sh            (starts its own headless session)
#   VANTREL_BUILD_DIR   build folder holding src/vantrel (default: build)
#   BENCH_CORES         cores to pin both recorders and the load to (default: the cores this
#                       script may use when it was pinned, as by `taskset -c 6,7`, else 0,1)
#   BENCH_SECONDS       recording length (default: 10)
#   BENCH_LOAD_PER_CORE busy workers per recorder core during both recordings (default: 1;
#                       2 is the overloaded level, twice the usual load).
#   BENCH_LOAD          busy workers on those cores in all (default: BENCH_LOAD_PER_CORE per
#                       core; 0 for none). stress-ng when installed, else shell loops.
#   BENCH_LOAD_SESSION  "own" (default): the load runs in a session of its own, as a compile
#                       started from a terminal does, so the kernel's autogroups share the
#                       cores between it and the recorder; "same": in the recorders' session,
#                       where every thread competes with every other one.
#   BENCH_KEEP          a folder to copy vantrel's log and movie into (default: none)
source "$(dirname "$0")/app-session.sh"
pinned=$(python3 -c "import os; a=sorted(os.sched_getaffinity(0)); print(','.join(map(str, a)) if len(a) < os.cpu_count() else '')")
cores=${BENCH_CORES:-${pinned:-0,1}}
seconds=${BENCH_SECONDS:-10}
preset=ultrafast # what the writer picks on 2 cores
work=$(mktemp -d /tmp/vantrel-record-bench.XXXXXX)
pids=()
cleanup() {
  local pid
  if declare -F stop_load >/dev/null; then stop_load; fi
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  # ffplay now and then sits out a TERM: five seconds, then KILL.
  local i
  for pid in "${pids[@]}"; do
    for (( i=0; i<50; i++ )); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# The CPU load: busy workers pinned to the recorders' cores, started before and stopped after
# each recording.
ncores=$(python3 -c "print(len('$cores'.split(',')))")
per_core=${BENCH_LOAD_PER_CORE:-1}
load=${BENCH_LOAD:-$(( ncores * per_core ))}
load_session=${BENCH_LOAD_SESSION:-own}
load_pids=()
# Starts one load process in the background, in a session of its own or in ours, and keeps
# its id: in a session of its own it leads its process group, which is what is stopped.
run_load() {
  if [ "$load_session" = own ]; then
    local pidfile="$work/load.$RANDOM"
    setsid sh -c 'echo $$ >"$1"; shift; exec "$@"' sh "$pidfile" "$@" >/dev/null 2>&1 &
    local i
    for (( i=0; i<100; i++ )); do [ -s "$pidfile" ] && break; sleep 0.05; done
    load_pids+=("-$(cat "$pidfile")")
  else
    "$@" >/dev/null 2>&1 &
    load_pids+=($!)
  fi
}
start_load() {
  [ "$load" -gt 0 ] || return 0
  if command -v stress-ng >/dev/null; then
    run_load taskset -c "$cores" stress-ng --quiet --cpu "$load" --cpu-method int64 --timeout $(( seconds + 120 ))
  else
    local i
    for (( i=0; i<load; i++ )); do
      run_load taskset -c "$cores" sh -c 'while :; do :; done'
    done
  fi
}
stop_load() {
  local pid
  for pid in "${load_pids[@]}"; do kill -- "$pid" 2>/dev/null || true; done
  for pid in "${load_pids[@]}"; do
    wait "${pid#-}" 2>/dev/null || true
    local i
    for (( i=0; i<100; i++ )); do kill -0 -- "$pid" 2>/dev/null || break; sleep 0.05; done
  done
  load_pids=()
}
load_name() {
  if [ "$load" -le 0 ]; then echo "no load"
  elif command -v stress-ng >/dev/null; then echo "stress-ng --cpu $load ($load_session session)"
  else echo "$load busy shell loops ($load_session session)"; fi
}

[ -x "$binary" ] || { echo "no binary at $binary (build the vantrel target first)" >&2; exit 1; }
start_bench="$build_dir/bench/record_start_bench"
[ -x "$start_bench" ] || { echo "no $start_bench (build the record_start_bench target first)" >&2; exit 1; }
others=$(python3 -c "import os; c={int(x) for x in '$cores'.split(',')}; print(','.join(str(x) for x in sorted(os.sched_getaffinity(0)-c)) or '0')")

# CPU seconds (user + system) a process has used so far.
cpu_of() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$1/stat"; }
# "name ticks" per thread of a process (user + system clock ticks; threads of one name summed).
threads_of() {
  local stat
  for stat in /proc/"$1"/task/*/stat; do
    # The name sits in parentheses and may hold spaces.
    sed -E 's/^[0-9]+ \((.*)\) (.*)$/\1\t\2/' "$stat" 2>/dev/null \
      | awk -F'\t' '{ split($2, f, " "); print $1 "\t" f[12] + f[13] }'
  done | awk -F'\t' '{ t[$1] += $2 } END { for (n in t) print n "\t" t[n] }'
}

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
start_load
sleep 1
threads_of "$app" >"$work/threads.before"
before=$(cpu_of "$app")
xdotool key ctrl+alt+r
sleep "$seconds"
# The recording's threads end with it: read them just before the stop.
threads_of "$app" >"$work/threads.after"
xdotool key ctrl+alt+r
for _ in $(seq 1 300); do
  grep -q "đã lưu →" "$work/vantrel.log" && break
  sleep 0.1
done
after=$(cpu_of "$app")
stop_load
file=$(find "$home" -name 'recording-*.mp4' | head -n 1)
[ -n "$file" ] || { echo "vantrel wrote no file; its log:" >&2; cat "$work/vantrel.log" >&2; exit 1; }

probe() { # probe FILE -> "duration frames" of the video stream
  ffprobe -v error -select_streams v:0 -count_packets \
    -show_entries stream=nb_read_packets,duration -of default=nw=1:nk=1 "$1" | paste -sd" "
}
if [ -n "${BENCH_KEEP:-}" ]; then
  mkdir -p "$BENCH_KEEP"
  cp "$work/vantrel.log" "$file" "$BENCH_KEEP/"
fi
read -r v_duration v_frames <<<"$(probe "$file")"
v_cpu=$(echo "$after - $before" | bc)
v_expected=$(printf '%.0f' "$(echo "$v_duration * 60" | bc -l)")
v_dropped=$(( v_expected > v_frames ? v_expected - v_frames : 0 ))
# The longest stretch of the file without a new frame, and how many gaps exceed 50 ms (three
# frame intervals: two frames missing in a row).
read -r v_gap_ms v_long_gaps <<<"$(ffprobe -v error -select_streams v:0 -show_entries packet=pts_time \
  -of csv=p=0 "$file" | sort -g | awk 'NR > 1 { g = ($1 - last) * 1000; if (g > max) max = g; if (g > 50.5) n++ }
    { last = $1 } END { printf "%.1f %d", max, n }')"

# Frames per second of the file (the first second shows the encoder's start), and where the
# gaps over 50 ms fall (seconds into the file).
v_per_second=$(ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 "$file" | sort -g \
  | awk '{ n[int($1)]++; if (int($1) > last_s) last_s = int($1) } END { for (s = 0; s <= last_s; s++) printf "%s%d", (s ? " " : ""), n[s] }')
v_gaps_at=$(ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 "$file" | sort -g \
  | awk 'NR > 1 && ($1 - last) * 1000 > 50.5 { printf "%s%.2f", (n++ ? " " : ""), last } { last = $1 } END { if (!n) printf "none" }')

# 2. ffmpeg x11grab on the same screen, audio and cores.
start_load
sleep 1
TIMEFORMAT='%U %S'
{ time taskset -c "$cores" ffmpeg -y -nostdin -loglevel error -stats \
    -f x11grab -framerate 60 -video_size 1920x1080 -i "$DISPLAY" \
    -f pulse -i "$monitor" -t "$seconds" \
    -c:v libx264 -preset "$preset" -pix_fmt yuv420p -c:a aac "$work/ffmpeg.mp4" 2>"$work/ffmpeg.log" ; } 2>"$work/ffmpeg.time"
stop_load
read -r f_user f_sys <"$work/ffmpeg.time"
f_cpu=$(echo "$f_user + $f_sys" | bc)
f_dup=$(tr '\r' '\n' <"$work/ffmpeg.log" | grep -o 'dup=[0-9]*' | tail -n 1 | cut -d= -f2)
f_dup=${f_dup:-0}
read -r f_duration f_frames <<<"$(probe "$work/ffmpeg.mp4")"
f_real=$(( f_frames - f_dup ))

per_second() { echo "scale=3; $1 / $2" | bc; }
target=$(( seconds * 60 ))
echo "record benchmark: ${seconds} s of a changing 1920x1080 screen, cores $cores, load: $(load_name), x264 preset $preset"
printf '%-8s %8s %8s %8s %10s %8s %12s\n' "" frames lost real duration cpu_s cpu_s/rec_s
printf '%-8s %8s %8s %8s %10s %8s %12s\n' vantrel "$v_frames" "$v_dropped" "$v_frames" "$v_duration" "$v_cpu" \
  "$(per_second "$v_cpu" "$v_duration")"
printf '%-8s %8s %8s %8s %10s %8s %12s\n' ffmpeg "$f_frames" "$f_dup" "$f_real" "$f_duration" "$f_cpu" \
  "$(per_second "$f_cpu" "$f_duration")"
echo "(vantrel lost: the file's duration x 60 - its frames; ffmpeg lost: dup=, its real frames = frames - dup)"
echo "vantrel $(grep -o 'recording stats:.*' "$work/vantrel.log" | tail -n 1)"
echo "vantrel CPU seconds per thread during the recording (before its stop):"
join -t $'\t' -a 2 -e 0 -o 0,1.2,2.2 <(LC_ALL=C sort -t $'\t' -k1,1 "$work/threads.before") \
  <(LC_ALL=C sort -t $'\t' -k1,1 "$work/threads.after") \
  | awk -F'\t' -v hz="$(getconf CLK_TCK)" '{ d = ($3 - $2) / hz; if (d > 0) printf "  %6.2f  %s\n", d, $1 }' \
  | sort -rn
echo "vantrel written: $v_frames of $v_expected frames ($(echo "scale=1; 100 * $v_frames / ($v_expected + ($v_expected == 0))" | bc) %)," \
  "longest gap between consecutive frames ${v_gap_ms} ms, $v_long_gaps gaps over 50 ms"
echo "vantrel frames per second of its file: $v_per_second; gaps over 50 ms after (s): $v_gaps_at"
echo "target: at least $(( target * 99 / 100 )) of $target frames, and less CPU than ffmpeg"
echo "target at two load workers per core: at least $(( target * 90 / 100 )) of $target frames," \
  "longest gap at most 50 ms"

# 3. The GUI thread during a start, idle and under the load, with the moving picture still up.
echo "GUI-thread stall of a start (longest gap of a 1 ms main-thread timer until the recording runs), cores $cores:"
echo "idle:"
taskset -c "$cores" "$start_bench" --starts 5 | sed 's/^/  /'
start_load
sleep 1
echo "under $(load_name):"
taskset -c "$cores" "$start_bench" --starts 5 | sed 's/^/  /'
stop_load
echo "target: the longest stall with the writer made off the main thread at most 50 ms, idle and loaded"
