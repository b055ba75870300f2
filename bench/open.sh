#!/usr/bin/env bash
# The figures of opening a log through the dialog, on the release program on a virtual X
# display: from the Return in the dialog until the text area shows the log's last screenful
# and until the whole load is over (wall and CPU, beside read() + memchr of the same file),
# on every core and on two; the time from a close sent 1.4 s into a load until the program
# has ended; and the idle program's CPU over a while, in a quiet folder and with ten files a
# second created beside its log.
# Usage: bench/open.sh [--quick] [--against <label> <program>] [--only drawn|close|idle]
#   (1 MiB, 1 GiB and 8 GiB realistic logs, a 4 GiB one to close, 20 s idle;
#    --quick: 1 MiB and 64 MiB, the close on 64 MiB, 3 s idle)
#   --against: the same figures of another build of the program too (e.g. the commit before
#   a change), each session of it just before the same session of this build. The program
#   must be named lorvane: its dialog is found by its window class, the file's name. --only: one of the three tables.
# LORVANE_BENCH_BUILD: the release build folder (bench/run's).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/bench/display.sh"
source "$root/bench/session.sh"

period_ms=10     # the pictures' poll period: the resolution of the drawn figures
margin_px=20     # right and bottom: the scroll bars, left out of the text area's picture
close_after=1.4  # seconds from the Return to the close
two_cores=0,1
app_pid=""

fail() { echo "open: $*" >&2; [[ -z "${work:-}" ]] || tail -n 20 "$work/program.out" >&2; exit 1; }

# The dialog's program, chosen log typed; prints the dialog's id. Sets app_pid.
open_dialog_on() {
  local bin="$1" log="$2" pin="$3"
  local -a pinned=()
  [[ -z "$pin" ]] || pinned=(taskset -c "$pin")
  start_as_user "$work" "$bin" "${pinned[@]}"
  trap 'kill "$app_pid" 2>/dev/null || true' EXIT
  dialog="$(type_into_dialog "$log")" || fail "no dialog within 30 s"
}

end_program() {
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
}

# Prints the helper's line: ms from the Return until the dialog went, the window showed,
# its text area showed its settled picture and the whole window did; CPU seconds; poll period.
session_drawn() {
  local bin="$1" log="$2" pin="$3" helper="$4"
  open_dialog_on "$bin" "$log" "$pin"
  "$helper" drawn "$app_pid" "Lorvane - ${log##*/}" "$dialog" "$period_ms" "$margin_px" 600 ||
    fail "no settled picture"
  end_program
}

# Prints the ms from the close (sent $close_after s after the Return) until the program ended.
session_close() {
  local bin="$1" log="$2" wm_delete="$3"
  local main t0 sent ended
  open_dialog_on "$bin" "$log" ""
  t0="$(date +%s%N)"
  xdotool key Return
  main="$(wait_window 30 --name "^Lorvane - ${log##*/}\$")"
  [[ -n "$main" ]] || fail "no main window"
  sleep "$(awk -v t0="$t0" -v now="$(date +%s%N)" -v after="$close_after" 'BEGIN { s = after - (now - t0) / 1e9; print (s > 0 ? s : 0) }')"
  sent="$(date +%s%N)"
  "$wm_delete" "$main" || fail "the close was not sent"
  sleep 300 >/dev/null 2>&1 &
  local guard=$!
  wait -n "$app_pid" "$guard" 2>/dev/null || true
  ended="$(date +%s%N)"
  if kill "$guard" 2>/dev/null; then
    wait "$guard" 2>/dev/null || true
  else
    end_program
    fail "the program had not ended 300 s after the close"
  fi
  awk -v a="$sent" -v b="$ended" -v t0="$t0" 'BEGIN { printf "%.1f %.1f\n", (b - a) / 1e6, (a - t0) / 1e6 }'
}

# CPU nanoseconds of every thread of process $1 (schedstat), beside its clock ticks.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f\n", s }'; }

# Prints the CPU seconds (schedstat; clock ticks) over $3 s idle, then over as long while
# ten files a second are created in the log's folder; beside each, over the same time, the
# CPU seconds of a bare poll of the log's size ten times a second; and, beside the quiet
# one, those of a window of the toolkit whose timer polls it as often ($5, the floor).
session_idle() {
  local bin="$1" log="$2" seconds="$3" helper="$4" floor_bin="$5"
  local n0 t0 n1 t1 n2 t2 bare_quiet bare_busy floor
  open_dialog_on "$bin" "$log" ""
  xdotool key Return
  [[ -n "$(wait_window 30 --name "^Lorvane - ${log##*/}\$")" ]] || fail "no main window"
  wait_idle "$app_pid" 60 || fail "the program did not settle"
  (cd "$work" && "${as_user[@]}" "$floor_bin" 731 250 "$seconds" "$log" >"$work/floor.out" 2>>"$work/program.out") &
  local floor_pid=$!
  sleep 1  # its own second to settle, after which it counts
  n0="$(cpu_ns "$app_pid")"; t0="$(cpu_ticks "$app_pid")"
  bare_quiet="$("$helper" poll "$log" "$seconds")"
  n1="$(cpu_ns "$app_pid")"; t1="$(cpu_ticks "$app_pid")"
  wait "$floor_pid" || fail "the floor's window failed"
  floor="$(cat "$work/floor.out")"
  "$helper" files "${log%/*}" 10 "$seconds" &
  local files=$!
  bare_busy="$("$helper" poll "$log" "$seconds")"
  wait "$files"
  n2="$(cpu_ns "$app_pid")"; t2="$(cpu_ticks "$app_pid")"
  end_program
  awk -v hz="$(getconf CLK_TCK)" -v n0="$n0" -v n1="$n1" -v n2="$n2" -v t0="$t0" -v t1="$t1" -v t2="$t2" \
    -v bq="$bare_quiet" -v bb="$bare_busy" -v floor="$floor" \
    'BEGIN { printf "%.3f %.2f %.4f %.3f %.2f %.4f %.4f\n", (n1 - n0) / 1e9, (t1 - t0) / hz, bq, (n2 - n1) / 1e9, (t2 - t1) / hz, bb, floor }'
}

if [[ "${1:-}" == --session ]]; then
  kind="$2" work="$3"
  shift 3
  "session_$kind" "$@"
  exit
fi

quick=""
other=""
other_name=""
only=""
while (($#)); do
  case "$1" in
    --quick) quick=yes ;;
    --against) other_name="$2" other="$3"; shift 2 ;;
    --only) only="$2"; shift ;;
    *) echo "usage: $0 [--quick] [--against <label> <program>] [--only drawn|close|idle]" >&2; exit 2 ;;
  esac
  shift
done
MiB=$((1 << 20)) GiB=$((1 << 30))
sizes=("$MiB" "$GiB" $((8 * GiB)))
close_size=$((4 * GiB))
idle_seconds=20
[[ -z "$quick" ]] || { sizes=("$MiB" $((64 * MiB))); close_size=$((64 * MiB)); idle_seconds=3; }

echo "open: the program opened through its dialog on realistic logs; pictures polled every ${period_ms} ms;" \
  "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
bench_display_tools || exit 0
dir="${LORVANE_BENCH_BUILD:-$root/build-bench-release}"
jobs="${LORVANE_JOBS:-$(( $(nproc) < 6 ? $(nproc) : 6 ))}"
[[ -f "$dir/build.ninja" ]] ||
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DLORVANE_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" -j "$jobs" --target lorvane lorvane_bench_open lorvane_bench_wm_delete lorvane_bench_blank >/dev/null
helper="$dir/bench/lorvane_bench_open"
programs=("$dir/app/lorvane")
names=("this build")
[[ -z "$other" ]] || { programs=("$other" "${programs[@]}"); names=("$other_name" "${names[@]}"); }

data="$(mktemp -d "${TMPDIR:-/tmp}/lorvane-open.XXXXXX")"
trap 'rm -rf "$data"' EXIT
on_display() { bench_on_display bash "${BASH_SOURCE[0]}" --session "$@"; }
wanted() { [[ -z "$only" || "$only" == "$1" ]]; }
bytes() { awk -v b="$1" 'BEGIN { print (b >= 2^30 ? sprintf("%g GiB", b / 2^30) : sprintf("%g MiB", b / 2^20)) }'; }

if wanted drawn; then
  printf '\n| log | cores | program | Return to the last screenful drawn | from the first tick (Return + dialog gone + 100 ms) | whole load (wall) | its CPU | read() + memchr wall | its CPU | wall ratio |\n|---|---|---|---|---|---|---|---|---|---|\n'
  for size in "${sizes[@]}"; do
    log="$data/open-$size.log"
    "$helper" write "$log" "$size"
    "$helper" read "$log" >/dev/null  # warm
    for cores in all "$two_cores"; do
      pin=""
      pinned=()
      [[ "$cores" == all ]] || { pin="$cores"; pinned=(taskset -c "$cores"); }
      for i in "${!programs[@]}"; do
        read -r rwall rcpu _ < <("${pinned[@]}" "$helper" read "$log")
        line="$(on_display drawn "$data/session" "${programs[$i]}" "$log" "$pin" "$helper")"
        rm -rf "$data/session"
        awk -v line="$line" -v size="$(bytes "$size")" -v cores="$cores" -v name="${names[$i]}" -v rwall="$rwall" -v rcpu="$rcpu" '
          function ms(x) { return x >= 1000 ? sprintf("%.2f s", x / 1000) : sprintf("%.0f ms", x) }
          BEGIN {
            n = split(line, f, " ")
            for (k = 1; k < n; k += 2) v[f[k]] = f[k + 1]
            tick = v["dialog_gone"] + 100
            printf "| %s | %s | %s | %s | %s | %s | %.2f s | %s | %.2f s | %.2f |\n", size, cores, name, ms(v["text"]),
              ms(v["text"] - tick), ms(v["whole"]), v["cpu"], ms(rwall * 1000), rcpu, v["whole"] / (rwall * 1000)
          }'
      done
    done
    rm -f "$log"
  done
fi

if wanted close; then
  printf '\n| figure | program | close to exit | close sent after the Return |\n|---|---|---|---|\n'
  log="$data/close.log"
  "$helper" write "$log" "$close_size"
  for i in "${!programs[@]}"; do
    read -r took sent < <(on_display close "$data/session" "${programs[$i]}" "$log" "$dir/bench/lorvane_bench_wm_delete")
    rm -rf "$data/session"
    printf '| close (WM_DELETE_WINDOW) %s s into the load of a %s log | %s | %.0f ms | %.0f ms |\n' "$close_after" \
      "$(bytes "$close_size")" "${names[$i]}" "$took" "$sent"
  done
  rm -f "$log"
fi

if wanted idle; then
  printf '\n| figure | program | quiet folder | ten files a second created beside the log |\n|---|---|---|---|\n'
  mkdir -p "$data/logs"
  log="$data/logs/idle.log"
  "$helper" write "$log" "$MiB"
  for i in "${!programs[@]}"; do
    rm -f "$data/logs"/new-*.log
    read -r quiet_ns quiet_ticks quiet_bare busy_ns busy_ticks busy_bare floor < <(on_display idle "$data/session" "${programs[$i]}" "$log" "$idle_seconds" "$helper" "$dir/bench/lorvane_bench_blank")
    rm -rf "$data/session"
    printf '| CPU seconds over %s s idle after opening a 1 MiB log (schedstat of every thread; clock ticks; over the same time, a bare open + fstat + close every 100 ms, and a window of the toolkit whose 100 ms timer does them) | %s | %s s (%s; bare %s s; window %s s) | %s s (%s; bare %s s) |\n' \
      "$idle_seconds" "${names[$i]}" "$quiet_ns" "$quiet_ticks" "$quiet_bare" "$floor" "$busy_ns" "$busy_ticks" "$busy_bare"
  done
fi
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
