#!/usr/bin/env bash
# Two release builds of the program side by side in one run: for each round, the frames
# (`lorvane_bench --frames`, offscreen), the ticks in a real window (`lorvane_bench_window`)
# and the follow figure (bench/follow.sh) of the first build, then the same of the second.
# Usage: bench/alternate.sh [--rounds N] [--only frames|window|follow] <label> <build folder> <label> <build folder>
#   (the build folders as bench/run makes them: release, LORVANE_BUILD_BENCH=ON, the
#   targets built; 2 rounds unless told)
# LORVANE_BENCH_CPUS pins the programs on the X display as in bench/run; pin the whole
# run with taskset -c to keep the offscreen frames on the same cores.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/bench/display.sh"

rounds=2
only=""
while [[ "${1:-}" == --* ]]; do
  case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    *) break ;;
  esac
done
(($# == 4)) || { echo "usage: $0 [--rounds N] [--only frames|window|follow] <label> <build> <label> <build>" >&2; exit 2; }
labels=("$1" "$3")
builds=("$2" "$4")
for b in "${builds[@]}"; do
  [[ -x "$b/bench/lorvane_bench" && -x "$b/bench/lorvane_bench_window" && -x "$b/app/lorvane" ]] ||
    { echo "alternate: $b lacks the benchmark programs (build it as bench/run does)" >&2; exit 1; }
done
wanted() { [[ -z "$only" || "$only" == "$1" ]]; }
pin=()
[[ -z "${LORVANE_BENCH_CPUS:-}" ]] || pin=(taskset -c "$LORVANE_BENCH_CPUS")

echo "alternate: ${labels[0]} and ${labels[1]}, $rounds rounds; $(nproc) cores here, load average $(cut -d' ' -f1-3 /proc/loadavg)"
bench_display_tools || exit 0
for ((round = 1; round <= rounds; ++round)); do
  for i in 0 1; do
    if wanted frames; then
      printf '\n## round %d, %s: frames (load average %s)\n' "$round" "${labels[$i]}" "$(cut -d' ' -f1 /proc/loadavg)"
      QT_QPA_PLATFORM=offscreen "${builds[$i]}/bench/lorvane_bench" --frames
    fi
    if wanted window; then
      printf '\n## round %d, %s: window ticks (load average %s)\n' "$round" "${labels[$i]}" "$(cut -d' ' -f1 /proc/loadavg)"
      bench_on_display "${pin[@]}" "${builds[$i]}/bench/lorvane_bench_window"
    fi
    if wanted follow; then
      printf '\n## round %d, %s: follow (load average %s)\n' "$round" "${labels[$i]}" "$(cut -d' ' -f1 /proc/loadavg)"
      LORVANE_BENCH_BUILD="${builds[$i]}" "$root/bench/follow.sh"
    fi
  done
done
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
