#!/usr/bin/env bash
# Drives the built program on the X display this runs on (run_e2e.sh starts one): one
# case a run, each a few starts of the program as a user would start it.
# Usage: e2e_session.sh <case> <lorvane binary> <window-closing helper> [evidence folder]
# Cases: watch dialog cancel scaled scripts no_session_bus no_runtime_dir desktop_gnome desktop_kde
# desktop_bare end_rename end_directory end_fifo end_unreadable, and those of e2e_wayland.sh
# (wayland wayland_seatless wayland_gnome) and e2e_hidpi.sh (hidpi_125 hidpi_150 hidpi_150_xft hidpi_200)
set -euo pipefail

case_name="$1"
bin="$2"
closer="$3"
out="${4:-}"
source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"

client_w=747
client_h=266

# A line that holds far more ink than a log line: it stands out in a picture.
dense_line() { printf '%s %02d\n' '############################################################' "$1"; }

# Checks that picture $1 shows a full view whose lowest line of text is a dense line that
# ends the text: below it at most the empty line after the last break and a part line.
check_dense_line_at_bottom() {
  local bands
  bands="$(text_bands "$1")"
  awk -v bottom="$area_bottom" -v what="$2" '
    { top[NR] = $1; bot[NR] = $2; ink[NR] = $3 }
    END {
      n = NR
      if (n < 8) { printf "%s: only %d lines of text in view\n", what, n; exit 1 }
      pitch = (top[n - 1] - top[1]) / (n - 2)
      for (i = 1; i < n - 1; i++) if (ink[i] > plain) plain = ink[i]
      if (ink[n] < 1.5 * plain) { printf "%s: the lowest line in view is not the last line of the file (ink %d, ordinary lines up to %d)\n", what, ink[n], plain; exit 1 }
      if (ink[n - 1] >= 1.5 * plain) { printf "%s: the line above the last is dense too\n", what; exit 1 }
      if (bottom - bot[n] > 2 * pitch) { printf "%s: %d pixels of empty view below the last line (line pitch %.1f)\n", what, bottom - bot[n], pitch; exit 1 }
    }' <<<"$bands" >"$1.verdict" || fail "$(cat "$1.verdict")"$'\n'"bands (top bottom ink):"$'\n'"$bands"
}

# --- cases ------------------------------------------------------------------------------

# Pick a log, see it at its end, watch it grow, shrink to nothing and start again, then
# delete it.
case_watch() {
  local logs="$work/logs" log before_stamp blue_pixels first_main_map dialog_unmap events bands
  mkdir -p "$logs"
  log="$logs/app.log"
  # Its last line is dense, so that a picture tells whether the view shows the end.
  { log_lines 1 59; dense_line 0; } >"$log"
  touch -d '2024-05-17 10:01:00' "$log"
  before_stamp="$(file_stamp "$log")"
  launch watch "$work"

  wait_for_dialog
  focus_dialog
  choose_file "$log" app.log
  # The program's own icon is the SVG with a blue badge; without Qt's SVG plugin installed
  # the window gets a stand-in icon, or none, and no strongly blue pixel.
  xprop -id "$main" -notype -f _NET_WM_ICON 32c _NET_WM_ICON >"$run_dir/icon.txt" 2>&1 || true
  blue_pixels="$(tr -c '0-9\n' ' ' <"$run_dir/icon.txt" | tr ' ' '\n' | awk '
    NF { v = $1 + 0; a = int(v / 16777216); r = int(v / 65536) % 256; b = v % 256
         if (a > 200 && b - r > 100) n++ }
    END { print n + 0 }')"
  ((blue_pixels > 0)) || fail "the main window does not carry the SVG icon (is Qt's SVG plugin installed?)"
  check_placement "$client_w" "$client_h"

  wait_new_picture "$main" 5 "" "$run_dir/loaded.ppm" "choosing the file" text
  find_text_area "$run_dir/loaded.ppm"
  check_dense_line_at_bottom "$run_dir/loaded.ppm" "once loaded"
  say "text shown at its end"
  [[ "$(file_stamp "$log")" == "$before_stamp" ]] || fail "the watched file changed while only being watched"
  check_wrote_nothing

  # More than a view of ordinary lines, then one dense line: the dense one must come to
  # the bottom of the view, which a view left where it was, or not redrawn, or scrolled
  # one line short, does not show.
  { log_lines 61 80; dense_line 1; } >>"$log"
  wait_new_picture "$main" 5 "$run_dir/loaded.ppm" "$run_dir/appended.ppm" "appending lines"
  check_dense_line_at_bottom "$run_dir/appended.ppm" "after appending"
  [[ "$(xdotool getwindowname "$main")" == "Lorvane - app.log" ]] || fail "the title changed on a reload"
  say "the appended last line is at the bottom of the view"

  : >"$log"
  wait_new_picture "$main" 5 "$run_dir/appended.ppm" "$run_dir/emptied.ppm" "cutting the file to nothing"
  [[ "$(stray_pixels "$run_dir/emptied.ppm")" == 0 ]] ||
    fail "the text area is not empty after the file was cut to nothing"
  say "empty file, empty text area"

  # A log that starts again from nothing is shown from its first line.
  dense_line 2 >>"$log"
  wait_new_picture "$main" 5 "$run_dir/emptied.ppm" "$run_dir/restarted.ppm" "writing the emptied file again"
  bands="$(text_bands "$run_dir/restarted.ppm")"
  [[ "$(wc -l <<<"$bands")" == 1 && "$(awk '{ print ($1 < 10) }' <<<"$bands")" == 1 ]] ||
    fail "after a restart of the log, its one line is not alone at the top: bands"$'\n'"$bands"

  rm "$log"
  expect_prompt_exit "its file was deleted"
  check_wrote_nothing
  events="$(x_map_events)"
  first_main_map="$(grep -n "^Map $main\$" <<<"$events" | head -n 1 | cut -d: -f1)"
  dialog_unmap="$(grep -n "^Unmap $dialog\$" <<<"$events" | head -n 1 | cut -d: -f1)"
  [[ -n "$first_main_map" && -n "$dialog_unmap" && "$dialog_unmap" -lt "$first_main_map" ]] ||
    fail "the main window was mapped before the dialog went away:"$'\n'"$events"
  keep_evidence
}

# Escape in the dialog ends the program; nothing but the dialog was ever mapped.
case_cancel() {
  local log="$work/unchanged.log" before_stamp mapped
  echo "unchanged" >"$log"
  touch -d '2024-05-17 10:01:00' "$log"
  before_stamp="$(file_stamp "$log")"
  launch cancel "$work"
  wait_for_dialog
  focus_dialog
  xdotool key Escape
  expect_prompt_exit "Escape in the dialog"
  mapped="$(x_map_events | awk '$1 == "Map" { print $2 }' | sort -u)"
  [[ "$mapped" == "$dialog" ]] || fail "windows other than the dialog were mapped: $(tr '\n' ' ' <<<"$mapped")"
  check_wrote_nothing
  [[ "$(file_stamp "$log")" == "$before_stamp" ]] || fail "the file changed though no file was chosen"
  keep_evidence
}

# The completion list of the dialog's name field shows the files that the filter in
# force lets through. Types $1 over the field, waits for the list to settle, prints its
# height, and closes the list (Escape with no list open would cancel the dialog).
completion_height() {
  local deadline=$((SECONDS + 5)) popup="" h last="" same=0
  xdotool key ctrl+a
  xdotool type --delay 10 "$1"
  while ((SECONDS <= deadline)); do
    [[ -n "$popup" ]] || popup="$(wait_other_window "$dialog" 1)"
    if [[ -n "$popup" && "$(map_state "$popup")" == IsViewable ]]; then
      h="$(geometry_field "$popup" Height)"
      if [[ "$h" == "$last" ]]; then
        ((++same < 3)) || break
      else
        last="$h" same=0
      fi
    fi
    sleep 0.1
  done
  ((same >= 3)) || fail "no settled completion list for '$1' within 5 s"
  xdotool key Escape
  wait_unmapped "$popup" 5 || fail "the completion list for '$1' did not close"
  echo "$last"
}

# The dialog's two filters, its refusal of a missing name, a file without an extension
# picked through "All files", and the window closed as a window manager closes it.
case_dialog() {
  local types="$work/types" f before_stamp t1 t4 a2 a7 row box msg_for
  mkdir -p "$types"
  for f in a.txt a.log a.bat a.ini a.dat a a.txt.gz; do
    echo "the file $f" >"$types/$f"
  done
  touch -d '2024-05-17 10:01:00' "$types"/*
  before_stamp="$(file_stamp "$types/a")"
  # Started in that folder, the dialog lists it.
  launch dialog "$types"
  wait_for_dialog
  focus_dialog

  # The filter in force at the start lets through *.txt *.log *.bat *.ini and no more.
  t1="$(completion_height "a.t")"    # a.txt
  t4="$(completion_height "a.")"     # a.txt a.log a.bat a.ini
  xdotool key ctrl+a BackSpace
  # From the name field, Tab reaches the filter box. End selects its last entry, and the
  # entry before the last must be the one the dialog started with: there are two.
  xdotool key Tab
  wait_new_picture "$dialog" 5 "" "$run_dir/filter-first.ppm" "Tab"
  xdotool key End
  wait_new_picture "$dialog" 5 "$run_dir/filter-first.ppm" "$run_dir/filter-last.ppm" "End in the filter box"
  xdotool key Up
  wait_new_picture "$dialog" 5 "$run_dir/filter-last.ppm" "$run_dir/filter-before-last.ppm" "Up in the filter box"
  cmp -s "$run_dir/filter-first.ppm" "$run_dir/filter-before-last.ppm" ||
    fail "the filter before the last is not the first one: the dialog offers more than two filters"
  xdotool key End
  wait_new_picture "$dialog" 5 "$run_dir/filter-before-last.ppm" "$run_dir/filter-all.ppm" "End in the filter box"
  xdotool key shift+Tab
  # The last filter lets every file through, with or without an extension.
  a2="$(completion_height "a.t")"    # a.txt a.txt.gz
  a7="$(completion_height "a")"      # all seven
  row=$((a2 - t1))
  say "completion list heights: first filter $t1 $t4, last filter $a2 $a7"
  ((row > 0)) || fail "the last filter shows no more files than the first for 'a.t' ($a2 vs $t1 pixels)"
  ((t4 == t1 + 3 * row)) || fail "the first filter does not show exactly the 4 text files (list of $t4 pixels, rows of $row)"
  ((a7 == t1 + 6 * row)) || fail "the last filter does not show all 7 files (list of $a7 pixels, rows of $row)"

  # A name that exists nowhere is refused by the dialog itself, which stays open.
  xdotool key ctrl+a
  xdotool type --delay 10 "missing.log"
  xdotool key Return
  box="$(wait_other_window "$dialog" 5)"
  if [[ -n "$box" ]]; then
    msg_for="$(xprop -id "$box" WM_TRANSIENT_FOR 2>/dev/null | sed -n 's/.*window id # \(0x[0-9a-fA-F]*\)$/\1/p')"
    [[ -n "$msg_for" && "$((msg_for))" == "$dialog" ]] ||
      fail "a window titled '$(xdotool getwindowname "$box" 2>/dev/null)' appeared for a name that does not exist, not a message of the dialog's"
    say "the dialog answered a missing name with a message of its own"
  fi
  sleep 1   # nothing must happen: a second's grace for a wrong main window or an exit
  kill -0 "$app_pid" 2>/dev/null || fail "the program ended on a name that does not exist"
  [[ "$(map_state "$dialog")" == IsViewable ]] || fail "the dialog closed on a name that does not exist"
  [[ -z "$(xdotool search --onlyvisible --name '^Lorvane' 2>/dev/null || true)" ]] ||
    fail "a main window appeared for a name that does not exist"
  if [[ -n "$box" ]]; then
    xdotool key Return
    wait_unmapped "$box" 5 || fail "the dialog's message did not close on Return"
  fi
  focus_dialog

  # "a" has no extension; the list that completing it opens is closed before Return.
  completion_height "a" >/dev/null
  choose_file "" a
  wait_new_picture "$main" 5 "" "$run_dir/shown.ppm" "choosing the file" text
  find_text_area "$run_dir/shown.ppm"
  [[ "$(text_bands "$run_dir/shown.ppm" | wc -l)" == 1 ]] || fail "the file without an extension is not shown"

  ask_to_close "$main"
  expect_prompt_exit "the window manager's request to close the window"
  check_wrote_nothing
  [[ "$(file_stamp "$types/a")" == "$before_stamp" ]] || fail "the watched file changed"
  keep_evidence
}

# Under a scale factor of 2 the window is twice as large, and still centred.
case_scaled() {
  local log="$work/app.log" before_stamp
  make_log 10 "$log"
  before_stamp="$(file_stamp "$log")"
  launch scaled "$work" QT_SCALE_FACTOR=2
  wait_for_dialog
  focus_dialog
  choose_file "$log" app.log
  check_placement $((2 * client_w)) $((2 * client_h))
  wait_new_picture "$main" 5 "" "$run_dir/loaded.ppm" "choosing the file" text
  [[ "$(file_stamp "$log")" == "$before_stamp" ]] || fail "the watched file changed while only being watched"
  rm "$log"
  expect_prompt_exit "its file was deleted"
  check_wrote_nothing
  keep_evidence
}

# The watched file is taken away ($1 says how) while it is being watched.
ending_case() {
  local how="$1" log="$work/app.log" before_stamp fifo
  make_log 30 "$log"
  before_stamp="$(file_stamp "$log")"
  launch "$how" "$work"
  wait_for_dialog
  focus_dialog
  choose_file "$log" app.log
  wait_new_picture "$main" 5 "" "$run_dir/loaded.ppm" "choosing the file" text
  [[ "$(file_stamp "$log")" == "$before_stamp" ]] || fail "the watched file changed while only being watched"
  case "$how" in
    rename)
      mv "$log" "$log.1"
      expect_prompt_exit "its file was renamed" ;;
    directory)
      # No rename can put a folder over a file: the name is free for a few microseconds.
      mv "$log" "$log.1" && mkdir "$log"
      expect_prompt_exit "its file was replaced by a folder" ;;
    fifo)
      # A FIFO without a writer: an open that waits for one would hang the program.
      fifo="$log.fifo"
      mkfifo "$fifo"
      mv -f "$fifo" "$log"
      expect_prompt_exit "its file was replaced by a FIFO" ;;
    unreadable)
      chmod 0 "$log"
      expect_prompt_exit "its file was made unreadable" ;;
    *) fail "no such ending: $how" ;;
  esac
  check_wrote_nothing
  keep_evidence
}

# A log in many scripts, with directional controls and invisible characters: the picture
# is kept (scripts/shown.png in the evidence folder) for a reader of each script to judge.
case_scripts() {
  local logs="$work/logs" log
  mkdir -p "$logs"
  log="$logs/scripts.log"
  cp "$(dirname "${BASH_SOURCE[0]}")/../data/scripts.log" "$log"
  launch scripts "$work"
  wait_for_dialog
  focus_dialog
  choose_file "$log" scripts.log
  wait_new_picture "$main" 5 "" "$run_dir/shown.ppm" "choosing the file" text
  ask_to_close "$main"
  expect_prompt_exit "closing the window"
  check_wrote_nothing
  keep_evidence
}

# Shows a log and is closed, saying nothing: started with $1 the case's name and any
# NAME=value settings after $2, and check_no_bus_started run after check_wrote_nothing
# when $2 says "bus".
quiet_run() {
  local name="$1" bus="${2:-}" log="$work/app.log"
  shift $(($# < 2 ? $# : 2))
  make_log 10 "$log"
  launch "$name" "$work" "$@"
  wait_for_dialog
  focus_dialog
  choose_file "$log" app.log
  wait_new_picture "$main" 5 "" "$run_dir/loaded.ppm" "choosing the file" text
  ask_to_close "$main"
  expect_prompt_exit "closing the window"
  check_said_nothing
  check_wrote_nothing
  [[ "$bus" != bus ]] || check_no_bus_started
  keep_evidence
}

# As in a plain X session: no session bus and none in the runtime folder, with the bus's X
# autolaunch installed, which building the dialog would set off.
case_no_session_bus() {
  if ! command -v dbus-launch >/dev/null; then
    [[ "${CI:-}" != true ]] || fail "dbus-launch (dbus-x11) is missing under CI"
    echo "SKIP: dbus-launch (dbus-x11) is not installed"
    exit 77
  fi
  quiet_run no_session_bus bus
}

# With XDG_RUNTIME_DIR unset, where Qt would make a runtime folder of its own in TMPDIR.
case_no_runtime_dir() {
  runtime_dir_given=""
  quiet_run no_runtime_dir
}

# As on a desktop: XDG_CURRENT_DESKTOP=$2 (none for a bare X session), with Qt's GTK theme
# plugin installed, as a plain install of Qt brings it. Under GNOME, Qt draws the program
# through that plugin, which starts GTK: GTK, its settings (dconf) and its recent files
# must still write nothing, and the dialog stay Qt's own.
desktop_case() {
  local plugin
  plugin="$(find /usr/lib/*/qt6/plugins/platformthemes -name 'libqgtk3.so' 2>/dev/null | head -n 1)"
  if [[ -z "$plugin" ]]; then
    [[ "${CI:-}" != true ]] || fail "Qt's GTK theme plugin (qt6-gtk-platformtheme) is missing under CI"
    echo "SKIP: Qt's GTK theme plugin (qt6-gtk-platformtheme) is not installed"
    exit 77
  fi
  quiet_run "desktop_$1" "" ${2:+XDG_CURRENT_DESKTOP="$2"}
  if [[ -f "$run_dir/files.trace" ]]; then
    local gtk_loaded=""
    # Qt reads every theme plugin's metadata; only the one it loads brings GTK in.
    grep -qE 'openat\(.*/libgtk-3\.so[.0-9]*", .* = [0-9]' "$run_dir/files.trace" && gtk_loaded=yes
    [[ "$1" != gnome || -n "$gtk_loaded" ]] || fail "under GNOME, Qt's GTK theme was not loaded: the case tests nothing"
    [[ "$1" == gnome || -z "$gtk_loaded" ]] || fail "GTK was loaded outside GNOME"
  fi
}
case_desktop_gnome() { desktop_case gnome GNOME; }
case_desktop_kde() { desktop_case kde KDE; }
case_desktop_bare() { desktop_case bare ""; }

case_end_rename() { ending_case rename; }
case_end_directory() { ending_case directory; }
case_end_fifo() { ending_case fifo; }
case_end_unreadable() {
  [[ "$(id -u)" -ne 0 ]] || use_unprivileged_user
  ending_case unreadable
}

source "$(dirname "${BASH_SOURCE[0]}")/e2e_wayland.sh"
source "$(dirname "${BASH_SOURCE[0]}")/e2e_hidpi.sh"

declare -F "case_$case_name" >/dev/null || fail "no such case: $case_name"
read -r w h <<<"$(xdotool getdisplaygeometry)"
[[ "$w $h" == "$screen_w $screen_h" ]] || display_failed "display is ${w}x${h}, expected ${screen_w}x${screen_h}"
say "case $case_name"
"case_$case_name"
echo "e2e $case_name: all checks passed"
