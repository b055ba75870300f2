#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz, clang) and runs each for a bounded time, from
# a copy of its seed corpus in a temporary folder: nothing is written into the sources.
# Usage: scripts/fuzz.sh [build folder, default build-fuzz] [seconds per target, default 60]
# Exits non-zero when a target crashes, finds a mismatch, hangs or takes too much memory;
# the failing input is then kept, and its path printed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

dir="${1:-$LORVANE_ROOT/build-fuzz}"
seconds="${2:-60}"
targets=(append_lines display_text)

lorvane_install cmake ninja-build qt6-base-dev libzstd-dev "${LORVANE_FUZZ_PACKAGES[@]}"
cmake -S "$LORVANE_ROOT/tests/fuzz" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++
cmake --build "$dir" -j "$LORVANE_JOBS"

work="$(mktemp -d -t lorvane-fuzz.XXXXXX)"
failed=()
for target in "${targets[@]}"; do
  run="$work/$target"
  mkdir -p "$run/corpus" "$run/found"
  cp -R "$LORVANE_ROOT/tests/fuzz/corpus/$target/." "$run/corpus/"
  echo "-- fuzz_$target for ${seconds} s"
  # -timeout: one input that takes seconds is a hang; -rss_limit_mb: a runaway allocation.
  if (cd "$run" && UBSAN_OPTIONS=print_stacktrace=1 "$dir/fuzz_$target" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
        -artifact_prefix="$run/found/" -print_final_stats=1 corpus >"$run/log" 2>&1); then
    grep -E '^(Done|stat::peak_rss_mb)' "$run/log" || true
  else
    failed+=("$target")
    echo "FAIL: fuzz_$target"
    grep -v -E '^#[0-9]+' "$run/log" | tail -n 60
    echo "reproduce with: $dir/fuzz_$target $run/found/<file>"
    ls -l "$run/found"
  fi
done

if ((${#failed[@]} > 0)); then
  echo "fuzzing failed: ${failed[*]}; inputs and logs kept in $work"
  exit 1
fi
rm -rf "$work"
