# Sourced by the benchmarks that drive the real binary. Re-runs the calling script inside its
# own headless session (scripts/with-session: Xvfb, D-Bus, PulseAudio with a null sink) and
# sets `root`, `build_dir` (VANTREL_BUILD_DIR, default build) and `binary` (its vantrel).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ -z "${VANTREL_BENCH_IN_SESSION:-}" ]; then
  export VANTREL_BENCH_IN_SESSION=1
  exec "$root/scripts/with-session" "$0" "$@"
fi

build_dir=${VANTREL_BUILD_DIR:-$root/build}
binary="$build_dir/src/vantrel"
