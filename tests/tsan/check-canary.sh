#!/usr/bin/env bash
# Runs one canary of ThreadSanitizerCanaries.cpp and passes only when ThreadSanitizer reported
# its race: a data-race report whose stacks name both of the canary's racing functions.
#   check-canary.sh <canary binary> <canary> <function> <function>
set -uo pipefail
if [ $# -lt 3 ]; then
  echo "usage: check-canary.sh <canary binary> <canary> <function>..." >&2
  exit 2
fi
binary=$1 canary=$2
shift 2
log=$("$binary" "$canary" 2>&1)
status=$?
printf '%s\n' "$log"
# The reports of the log, each from its "WARNING: ThreadSanitizer: data race" to its end line.
races=$(sed -n '/^WARNING: ThreadSanitizer: data race/,/^==================$/p' <<<"$log")
missing=()
for function in "$@"; do
  # A stack line reads "    #3 function(arguments) file:line (module+offset)".
  # (A here-string, not a pipe: grep -q leaving early would fail the pipe under pipefail.)
  if ! grep -Eq "^ +#[0-9]+ ([^ ]*::)?$function[( ]" <<<"$races"; then
    missing+=("$function")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "check-canary: the $canary race was not reported (exit $status); no data-race stack names: ${missing[*]}" >&2
  exit 1
fi
echo "check-canary: the $canary race was reported (exit $status)"
