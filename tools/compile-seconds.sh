#!/usr/bin/env bash
# Prints the compiler seconds of a build tree: the sum of end - start over
# the last run of every step in its .ninja_log. A step that writes several
# files has a line for each, with the same times and command hash, and counts
# once, listed under one of them. With -n N also lists the N most expensive
# steps.
set -euo pipefail

top=0
if [ "${1:-}" = "-n" ]; then top=$2; shift 2; fi
dir=${1:?usage: compile-seconds.sh [-n N] BUILD_DIR}
log="$dir/.ninja_log"
[ -f "$log" ] || { echo "no $log" >&2; exit 1; }

# Later lines for the same output replace earlier ones (rebuilds).
awk -F'\t' -v top="$top" '
  /^#/ { next }
  { ms[$4] = $2 - $1; step[$4] = $1 "\t" $2 "\t" $5 }
  END {
    for (o in ms) {
      if (step[o] in first) { delete ms[o]; continue }
      first[step[o]] = o; sum += ms[o]; n++
    }
    printf "%.1f s over %d steps\n", sum / 1000, n
    if (top > 0) {
      cmd = "sort -rn | head -n " top
      for (o in ms) printf "%8.1f  %s\n", ms[o] / 1000, o | cmd
      close(cmd)
    }
  }' "$log"
