#!/usr/bin/env bash
# Drives the built program on the X display this runs on (run_e2e.sh starts one).
# Usage: e2e_session.sh <lorvane binary> [folder for screenshots and traces]
# There is no window manager: windows have no frames, so a top-level's geometry is its client area.
set -euo pipefail

bin="$1"
out="${2:-}"

screen_w=1280
screen_h=800
client_w=747
client_h=266
centre_slack=4         # pixels
dialog_wait=15         # seconds; the first start of Qt under a loaded machine is slow
exit_wait=3            # seconds from the deletion to the end of the process

[[ -z "$out" ]] || rm -rf "$out/pick" "$out/cancel"
work="$(mktemp -d "${TMPDIR:-/tmp}/lorvane-e2e.XXXXXX")"
app_pid=""
xev_pid=""
run_dir=""

say() { echo "-- $*"; }

# The display itself failed (not the program): run_e2e.sh tries once more on a new one.
display_failed() {
  echo "DISPLAY FAILURE: $*" >&2
  exit 3
}

keep_evidence() {
  [[ -n "$out" && -n "$run_dir" && -d "$run_dir" ]] || return 0
  mkdir -p "$out/${run_dir##*/}"
  cp -r "$run_dir/." "$out/${run_dir##*/}/" 2>/dev/null || true
  find "$out/${run_dir##*/}" -name '*.ppm*' -delete
}

fail() {
  echo "FAIL: $*" >&2
  if [[ -n "$run_dir" && -f "$run_dir/program.out" ]]; then
    echo "---- program output ----" >&2
    tail -n 40 "$run_dir/program.out" >&2
  fi
  [[ -n "$out" ]] && echo "evidence kept in $out" >&2
  keep_evidence
  exit 1
}

stop_pid() {
  local pid="$1" child
  [[ -n "$pid" ]] || return 0
  # The program runs under strace, which leaves its tracee running when it is killed.
  for child in $(cat "/proc/$pid/task/$pid/children" 2>/dev/null); do
    kill -KILL "$child" 2>/dev/null || true
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

cleanup() {
  stop_pid "$app_pid"
  stop_pid "$xev_pid"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'fail "interrupted"' INT TERM

# --- X helpers --------------------------------------------------------------------------

# Top-level windows of the program that are mapped now (decimal ids), one per line.
visible_windows() { xdotool search --onlyvisible --class '^lorvane$' 2>/dev/null || true; }

map_state() { xwininfo -id "$1" 2>/dev/null | sed -n 's/^ *Map State: *//p'; }

geometry_field() { xwininfo -id "$1" | sed -n "s/^ *$2: *//p"; }

# Waits up to $1 seconds for a mapped window that `xdotool search` finds with the
# remaining arguments, and prints its id. Polls rather than using `search --sync`: a
# window destroyed while xdotool walks the tree (a dialog closing) fails a search at once.
wait_window() {
  local deadline=$((SECONDS + $1)) found
  shift
  while ((SECONDS < deadline)); do
    found="$(xdotool search --onlyvisible "$@" 2>/dev/null | head -n 1 || true)"
    if [[ -n "$found" ]]; then
      echo "$found"
      return 0
    fi
    sleep 0.05
  done
}

wait_window_named() { wait_window "$1" --name "$2"; }

# Records the map and unmap of every top-level window while the program runs. xev is
# known to listen once it reports a property change that we make on the root window.
start_x_event_log() {
  local i
  stdbuf -oL xev -root -event substructure -event property >"$run_dir/xev.txt" 2>"$run_dir/xev.err" &
  xev_pid=$!
  for ((i = 0; i < 100; i++)); do
    xprop -root -f LORVANE_E2E_MARK 8s -set LORVANE_E2E_MARK "$i"
    grep -q LORVANE_E2E_MARK "$run_dir/xev.txt" && return 0
    sleep 0.05
  done
  display_failed "xev could not listen on $DISPLAY: $(head -c 300 "$run_dir/xev.err")"
}

stop_x_event_log() {
  stop_pid "$xev_pid"
  xev_pid=""
}

# Lines "Map <id>" and "Unmap <id>" (decimal ids) of ordinary top-level windows, in order;
# override-redirect windows (the dialog's completion list, menus) are left out.
x_map_events() {
  awk '
    /^(MapNotify|UnmapNotify) event/ { kind = ($1 == "MapNotify") ? "Map" : "Unmap"; next }
    kind != "" {
      for (i = 1; i <= NF; i++) if ($i == "window") win = $(i + 1)
      sub(",", "", win)
      if (kind == "Unmap" || $0 ~ /override NO/) print kind, win
      kind = ""
    }' "$run_dir/xev.txt" |
  while read -r kind win; do echo "$kind $((win))"; done
}

# The first window the program maps is its file dialog; sets dialog.
wait_for_dialog() {
  dialog="$(wait_window "$dialog_wait" --class '^lorvane$')"
  [[ -n "$dialog" ]] || fail "no dialog appeared within $dialog_wait s"
}

# Qt gives its dialog the keyboard focus itself; without a window manager nothing else would.
focus_dialog() {
  local i
  for ((i = 0; i < 40; i++)); do
    [[ "$(xdotool getwindowfocus 2>/dev/null || true)" == "$dialog" ]] && return 0
    sleep 0.05
  done
  xdotool windowfocus --sync "$dialog"
}

# --- the program --------------------------------------------------------------------------

# Starts the program with a fresh, empty home and XDG folders and a clean environment.
launch() {
  run_dir="$work/$1"
  mkdir -p "$run_dir"/{home,config,cache,data,runtime}
  chmod 0700 "$run_dir/runtime"
  tracer=(strace -f -qq -o "$run_dir/files.trace" -e trace=%file)
  # LeakSanitizer cannot work under ptrace; a sanitized build keeps only the folder checks.
  if ldd "$bin" 2>/dev/null | grep -q libasan; then
    tracer=()
  fi
  start_x_event_log
  env -i PATH="$PATH" DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-}" LANG=C.UTF-8 \
    HOME="$run_dir/home" XDG_CONFIG_HOME="$run_dir/config" XDG_CACHE_HOME="$run_dir/cache" \
    XDG_DATA_HOME="$run_dir/data" XDG_RUNTIME_DIR="$run_dir/runtime" QT_QPA_PLATFORM=xcb \
    ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} ${LSAN_OPTIONS:+LSAN_OPTIONS="$LSAN_OPTIONS"} \
    ${UBSAN_OPTIONS:+UBSAN_OPTIONS="$UBSAN_OPTIONS"} \
    "${tracer[@]}" "$bin" </dev/null >"$run_dir/program.out" 2>&1 &
  app_pid=$!
}

# Waits up to $1 seconds for the program to end; sets exit_status.
wait_for_exit() {
  local deadline=$((SECONDS + $1))
  while kill -0 "$app_pid" 2>/dev/null; do
    ((SECONDS <= deadline)) || fail "the program was still running $1 s after $2"
    sleep 0.05
  done
  exit_status=0
  wait "$app_pid" || exit_status=$?
  app_pid=""
}

# The fresh folders are still empty and no file was opened for writing, created, removed,
# renamed or changed anywhere (devices aside; attempts that failed wrote nothing).
check_wrote_nothing() {
  local d left writes
  for d in home config cache data runtime; do
    left="$(find "$run_dir/$d" -mindepth 1 | head -n 5)"
    [[ -z "$left" ]] || fail "the program left files in its fresh $d folder: $left"
  done
  [[ -f "$run_dir/files.trace" ]] || return 0
  writes="$(grep -E '(open|openat|openat2)\(.*(O_WRONLY|O_RDWR|O_CREAT|O_TRUNC)|[0-9] (creat|mkdir|mkdirat|rename|renameat|renameat2|unlink|unlinkat|link|linkat|symlink|symlinkat|truncate|mknod|mknodat|chmod|fchmodat|utime|utimes|utimensat)\(' \
              "$run_dir/files.trace" | grep -vE '"/dev/|= -1 E[A-Z]+ ' || true)"
  [[ -z "$writes" ]] || fail "the program tried to write files:"$'\n'"$writes"
}

file_stamp() { stat -c '%s %y' "$1"; sha256sum <"$1"; }

# --- pictures of the text area ----------------------------------------------------------

shot() { xwd -silent -id "$1" | xwdtopnm 2>/dev/null >"$2"; }

# Mean darkness (0 white .. 255 black) of the text area, scroll bars left out.
darkness() {
  pamcut -left 0 -top 0 -width $((client_w - 24)) -height $((client_h - 24)) "$1" |
    ppmtopgm | pamsumm -mean -brief | awk '{ printf "%.2f\n", 255 - $1 }'
}

# Waits up to $2 seconds for two pictures in a row of window $1 that are alike and darker
# than $3; leaves the last in $4 and its darkness in shot_darkness.
wait_stable_text() {
  local win="$1" deadline=$((SECONDS + $2)) floor="$3" dest="$4" prev="" now
  while ((SECONDS <= deadline)); do
    shot "$win" "$dest.new"
    now="$(darkness "$dest.new")"
    if [[ -n "$prev" ]] && cmp -s "$dest.new" "$dest" &&
       awk -v a="$now" -v b="$floor" 'BEGIN { exit !(a > b) }'; then
      shot_darkness="$now"
      pnmtopng <"$dest" >"${dest%.ppm}.png" 2>/dev/null
      return 0
    fi
    mv "$dest.new" "$dest"
    prev="$now"
    sleep 0.15
  done
  fail "the text area did not settle darker than $floor within $2 s (last darkness ${prev:-none})"
}

# --- the runs -----------------------------------------------------------------------------

read -r w h <<<"$(xdotool getdisplaygeometry)"
[[ "$w $h" == "$screen_w $screen_h" ]] || display_failed "display is ${w}x${h}, expected ${screen_w}x${screen_h}"

logs="$work/logs"
mkdir -p "$logs"
log="$logs/app.log"
for i in $(seq 1 60); do
  printf '2024-05-17 10:%02d:%02d INFO  worker.%d  request %d handled in %d ms\n' \
    $((i / 60)) $((i % 60)) $((i % 4)) "$i" $((i * 7 % 300))
done >"$log"
touch -d '2024-05-17 10:01:00' "$log"

say "run 1: pick a log, watch it grow, delete it"
before_stamp="$(file_stamp "$log")"
launch pick

wait_for_dialog
# The main window, were it mapped, would be a second window of the program.
[[ "$(visible_windows)" == "$dialog" ]] || fail "more than the dialog is mapped: $(visible_windows | tr '\n' ' ')"

focus_dialog
xdotool type --delay 10 "$log"
xdotool key Return

main="$(wait_window_named 10 '^Lorvane - ')"
[[ -n "$main" ]] || fail "no main window titled 'Lorvane - ...' within 10 s of choosing $log"
title="$(xdotool getwindowname "$main")"
[[ "$title" == "Lorvane - app.log" ]] || fail "title is '$title', expected 'Lorvane - app.log'"
[[ "$(map_state "$dialog")" != IsViewable ]] || fail "the dialog is still mapped beside the main window"
# The program's own icon is the SVG with a blue badge; without Qt's SVG plugin installed
# the window gets a stand-in icon, or none, and no strongly blue pixel.
xprop -id "$main" -notype -f _NET_WM_ICON 32c _NET_WM_ICON >"$run_dir/icon.txt" 2>&1 || true
blue_pixels="$(tr -c '0-9\n' ' ' <"$run_dir/icon.txt" | tr ' ' '\n' | awk '
  NF { v = $1 + 0; a = int(v / 16777216); r = int(v / 65536) % 256; b = v % 256
       if (a > 200 && b - r > 100) n++ }
  END { print n + 0 }')"
((blue_pixels > 0)) || fail "the main window does not carry the SVG icon (is Qt's SVG plugin installed?)"

win_w="$(geometry_field "$main" Width)"
win_h="$(geometry_field "$main" Height)"
win_x="$(geometry_field "$main" 'Absolute upper-left X')"
win_y="$(geometry_field "$main" 'Absolute upper-left Y')"
say "main window ${win_w}x${win_h} at ${win_x},${win_y}"
[[ "${win_w}x${win_h}" == "${client_w}x${client_h}" ]] ||
  fail "client area is ${win_w}x${win_h}, expected ${client_w}x${client_h}"
off_x=$((2 * win_x + win_w - screen_w))
off_y=$((2 * win_y + win_h - screen_h))
((${off_x#-} <= 2 * centre_slack && ${off_y#-} <= 2 * centre_slack)) ||
  fail "window at ${win_x},${win_y} is not centred on the ${screen_w}x${screen_h} screen"

wait_stable_text "$main" 5 5 "$run_dir/loaded.ppm"
loaded_darkness="$shot_darkness"
say "text shown, darkness $loaded_darkness"
[[ "$(file_stamp "$log")" == "$before_stamp" ]] || fail "the watched file changed while only being watched"
check_wrote_nothing

# Dense lines at the end: if the view follows the end they darken the text area well
# beyond the lines they push out; a view left at the top, or not redrawn, stays as it was.
for i in $(seq 1 12); do
  printf '%s %02d\n' '################################################################################' "$i"
done >>"$log"
wait_stable_text "$main" 5 "$(awk -v d="$loaded_darkness" 'BEGIN { print d + 8 }')" "$run_dir/appended.ppm"
say "appended lines shown, darkness $shot_darkness"

rm "$log"
wait_for_exit "$exit_wait" "its file was deleted"
((exit_status == 0)) || fail "the program ended with status $exit_status after its file was deleted"
stop_x_event_log
check_wrote_nothing
events="$(x_map_events)"
first_main_map="$(grep -n "^Map $main\$" <<<"$events" | head -n 1 | cut -d: -f1)"
dialog_unmap="$(grep -n "^Unmap $dialog\$" <<<"$events" | head -n 1 | cut -d: -f1)"
[[ -n "$first_main_map" && -n "$dialog_unmap" && "$dialog_unmap" -lt "$first_main_map" ]] ||
  fail "the main window was mapped before the dialog went away:"$'\n'"$events"
keep_evidence

say "run 2: Escape in the dialog"
echo "unchanged" >"$log"
touch -d '2024-05-17 10:01:00' "$log"
before_stamp="$(file_stamp "$log")"
launch cancel
wait_for_dialog
focus_dialog
xdotool key Escape
wait_for_exit "$exit_wait" "Escape in the dialog"
((exit_status == 0)) || fail "the program ended with status $exit_status after Escape"
stop_x_event_log
mapped="$(x_map_events | awk '$1 == "Map" { print $2 }' | sort -u)"
[[ "$mapped" == "$dialog" ]] || fail "windows other than the dialog were mapped: $(echo $mapped)"
check_wrote_nothing
[[ "$(file_stamp "$log")" == "$before_stamp" ]] || fail "the file changed though no file was chosen"
keep_evidence

echo "e2e: all checks passed"
