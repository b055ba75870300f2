#!/usr/bin/env bash
# The follow figure: the release program, opened on a large log through its dialog on a
# virtual X display, while a writer appends 100 lines every 100 ms; the program's CPU
# seconds over that time (utime + stime of /proc/<pid>/stat, every thread), beside those
# of `tail -f` following the same file over the same time (started just before the first
# write and ended right after the last; its rusage, to the microsecond: /proc counts in
# clock ticks of 10 ms, and tail takes less than one). Then, on the same display, what the
# toolkit alone costs over the same time: a blank window as big as the program's text area
# repainted every 100 ms, as the text area is on every tick that finds lines.
# Usage: bench/follow.sh [--quick]   (a 1 GiB log and 20 s; --quick: 64 MiB and 3 s)
# LORVANE_BENCH_BUILD: the release build folder (bench/run's); LORVANE_BENCH_CPUS: the
# cores the program and tail are pinned to (taskset -c), e.g. 0,1.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/bench/display.sh"
source "$root/bench/session.sh"

lines=100
interval_ms=100
target=0.20  # CPU seconds over 20 s

app_pid=""
tail_pid=""
work=""
pin=()
[[ -z "${LORVANE_BENCH_CPUS:-}" ]] || pin=(taskset -c "$LORVANE_BENCH_CPUS")

# On the virtual display: the program started as a user starts it, the log chosen in its
# dialog, then the writer; prints the table.
session() {
  local bin="$1" helper="$2" blank_bin="$3" log="$4" seconds="$5"
  work="$6"
  local dialog main ticks app0 app1 read0 read1 written blank
  start_as_user "$work" "$bin" "${pin[@]}"
  trap 'kill "$app_pid" ${tail_pid:+"$tail_pid"} 2>/dev/null || true' EXIT
  fail() { echo "follow: $*" >&2; tail -n 20 "$work/program.out" >&2; exit 1; }

  dialog="$(type_into_dialog "$log")" || fail "no dialog within 30 s"
  xdotool key Return
  main="$(wait_window 30 --name "^Lorvane - ${log##*/}\$")"
  [[ -n "$main" ]] || fail "no main window titled 'Lorvane - ${log##*/}' within 30 s"
  wait_idle "$app_pid" 300 || fail "the program did not settle after loading"

  ticks="$(getconf CLK_TCK)"
  app0="$(cpu_ticks "$app_pid")"
  "$helper" cpu "$work/tail.cpu" "${pin[@]}" tail -n 0 -f "$log" >/dev/null &
  tail_pid=$!
  sleep 0.2  # tail has opened the file and gone to its end before the first write
  read0="$(awk '/^rchar:/ { print $2 }' "/proc/$app_pid/io")"
  ((read0 >= $(stat -c %s "$log"))) || fail "the program settled before it had read the log"
  written="$("$helper" append "$log" "$lines" "$interval_ms" "$seconds")"
  app1="$(cpu_ticks "$app_pid")"
  kill "$tail_pid"
  wait "$tail_pid"
  tail_pid=""
  read1="$(awk '/^rchar:/ { print $2 }' "/proc/$app_pid/io")"
  kill -0 "$app_pid" 2>/dev/null || fail "the program ended while following"
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  # The text area's size in the main window's stored description (the window figures print it).
  blank="$(cd "$work" && "${as_user[@]}" "$blank_bin" 731 250 "$seconds" 2>>"$work/program.out")" ||
    fail "the blank window failed"

  awk -v app=$((app1 - app0)) -v t="$(cat "$work/tail.cpu")" -v hz="$ticks" -v s="$seconds" -v n="$lines" \
      -v ms="$interval_ms" -v written="$written" -v read=$((read1 - read0)) -v size="$(stat -c %s "$log")" \
      -v target="$target" -v pinned="${LORVANE_BENCH_CPUS:-}" -v blank="$blank" '
    function bytes(b) { return b >= 2^30 ? sprintf("%.2f GiB", b / 2^30) : sprintf("%.1f MiB", b / 2^20) }
    BEGIN {
      split(written, w, " ")
      a = app / hz; limit = target * s / 20
      where = pinned == "" ? "not pinned" : ("pinned to cores " pinned)
      ratio = t > 0 ? sprintf("%.1f", a / t) : "-"
      met = a <= limit ? "yes" : "**no**"
      printf "\n| figure | program | tail -f | ratio | target (program) | met |\n|---|---|---|---|---|---|\n"
      printf "| CPU seconds over %g s of %d lines appended every %d ms to a %s log, through the dialog on Xvfb", s, n, ms, bytes(size)
      printf " (%d writes, %s; the program read %s; %s; the program in clock ticks of 1/%d s) ", w[1], bytes(w[2]), bytes(read), where, hz
      printf "| %.2f s | %.4f s | %s | <= %.2f s | %s |\n", a, t, ratio, limit, met
      times = blank > 0 ? sprintf("%.1f", a / blank) : "-"
      printf "| the toolkit alone over the same time: a blank window of 731 x 250 repainted every %d ms (%s; the program took %s times this) ", ms, where, times
      blank_ratio = t > 0 ? sprintf("%.1f", blank / t) : "-"
      printf "| %.3f s | %.4f s | %s | - | - |\n", blank, t, blank_ratio
    }'
}

if [[ "${1:-}" == --session ]]; then
  shift
  session "$@"
  exit
fi

quick=""
[[ "${1:-}" != --quick ]] || quick=yes
[[ $# -eq 0 || -n "$quick" && $# -eq 1 ]] || { echo "usage: $0 [--quick]" >&2; exit 2; }
bytes=$((1 << 30))
seconds=20
[[ -z "$quick" ]] || { bytes=$((64 << 20)); seconds=3; }

echo "follow: the program and tail -f on a $((bytes >> 20)) MiB log, ${lines} lines every ${interval_ms} ms for ${seconds} s"
bench_display_tools || exit 0
dir="${LORVANE_BENCH_BUILD:-$root/build-bench-release}"
jobs="${LORVANE_JOBS:-$(( $(nproc) < 6 ? $(nproc) : 6 ))}"
[[ -f "$dir/build.ninja" ]] ||
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DLORVANE_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" -j "$jobs" --target lorvane lorvane_bench_follow lorvane_bench_blank >/dev/null

work="$(mktemp -d "${TMPDIR:-/tmp}/lorvane-follow.XXXXXX")"
trap 'rm -rf "$work"' EXIT
"$dir/bench/lorvane_bench_follow" write "$work/big.log" "$bytes"
bench_on_display bash "${BASH_SOURCE[0]}" --session "$dir/app/lorvane" "$dir/bench/lorvane_bench_follow" \
  "$dir/bench/lorvane_bench_blank" "$work/big.log" "$seconds" "$work/session"
