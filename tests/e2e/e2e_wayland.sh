# The cases on Wayland, for e2e_session.sh: sourced, not run. The program runs on a
# compositor of its own (Weston), nested in the case's X display where it can be driven
# (its X backend has a seat, and takes the keys xdotool sends its window), or headless,
# where nothing can be driven: no seat at all.

weston_pid=""
weston_dir=""
weston_socket=""
weston_win=""
weston_proto=""
weston_proto_pid=""
wayland_tools=(weston weston-debug)

# Weston ends with the case; its log and its protocol dump go with the evidence.
cleanup_with_weston() {
  stop_pid "$weston_proto_pid"
  stop_pid "$weston_pid"
  if [[ -n "$out" && -n "$weston_dir" ]]; then
    mkdir -p "$out/weston"
    cp "$work/weston.log" "$weston_proto" "$out/weston/" 2>/dev/null || true
  fi
  cleanup
}
trap cleanup_with_weston EXIT

need_wayland_tools() {
  local t missing=()
  for t in "${wayland_tools[@]}"; do
    command -v "$t" >/dev/null 2>&1 || missing+=("$t")
  done
  ((${#missing[@]} == 0)) && return 0
  [[ "${CI:-}" != true ]] || fail "missing Wayland tools under CI: ${missing[*]}"
  echo "SKIP: missing Wayland tools: ${missing[*]}"
  exit 77
}

# Starts Weston with backend $1 (x11 or headless) on a socket in a folder of its own,
# with the debug protocol that lists its windows.
start_weston() {
  local backend="$1" i
  weston_dir="$work/weston"
  weston_socket="lorvane-e2e-wayland"
  mkdir -p -m 0700 "$weston_dir"
  XDG_RUNTIME_DIR="$weston_dir" weston --backend="$backend-backend.so" --use-pixman --socket="$weston_socket" \
    --width=1024 --height=768 --idle-time=0 --no-config --debug >"$work/weston.log" 2>&1 &
  weston_pid=$!
  for ((i = 0; i < 200; i++)); do
    [[ -S "$weston_dir/$weston_socket" ]] && break
    kill -0 "$weston_pid" 2>/dev/null || display_failed "weston ended at its start: $(tail -n 5 "$work/weston.log")"
    sleep 0.05
  done
  [[ -S "$weston_dir/$weston_socket" ]] || display_failed "weston made no socket within 10 s"
  if [[ "$backend" == x11 ]]; then
    weston_win="$(wait_window 10 --class '^Weston Compositor$')"
    [[ -n "$weston_win" ]] || display_failed "weston's window did not appear on $DISPLAY"
  fi
  # Every message between Weston and its clients, with time: where the keyboard is.
  weston_proto="$work/weston-proto.log"
  XDG_RUNTIME_DIR="$weston_dir" WAYLAND_DISPLAY="$weston_socket" weston-debug proto >"$weston_proto" 2>&1 &
  weston_proto_pid=$!
  say "weston ($backend) at $weston_dir/$weston_socket"
}

# The last keyboard focus event, enter or leave, that Weston sent the program, as its
# protocol dump shows; the program is the client that titled a window "Open" (Weston's
# own clients, its panel for one, have keyboards too).
last_keyboard_event() {
  local client
  client="$(grep -oE 'client 0x[0-9a-f]+ rq xdg_toplevel@[0-9]+\.set_title\("Open"\)' "$weston_proto" |
    tail -n 1 | cut -d ' ' -f 2)"
  [[ -n "$client" ]] || return 0
  grep -oE "client $client ev wl_keyboard@[0-9]+\\.(enter|leave)" "$weston_proto" | tail -n 1 | sed 's/.*\.//'
}

# Waits up to $1 seconds for Weston's keyboard to be on the program's dialog.
wait_keyboard_on_dialog() {
  local deadline=$((SECONDS + $1))
  while ((SECONDS <= deadline)); do
    [[ "$(last_keyboard_event)" != enter ]] || return 0
    sleep 0.05
  done
  return 1
}

# Gives the dialog the keyboard: Weston's window the X focus, then, if Weston has not
# handed the dialog its keyboard within 3 s, its window switcher (Super+Tab, the dialog
# being the program's only window).
give_dialog_the_keyboard() {
  xdotool windowfocus --sync "$weston_win" || fail "could not give weston's window the keyboard"
  wait_keyboard_on_dialog 3 && return 0
  say "weston's keyboard is not on the dialog: switching to it"
  xdotool key super+Tab || fail "could not press Super+Tab"
  wait_keyboard_on_dialog 3 || say "nor after switching"
}

# The program's top-level windows as Weston shows them, one a line:
# "title<TAB>x y width height", the rectangle being the window's own content (Weston's
# opaque region of it), decorations left out.
wayland_windows() {
  # A list that fails to come is an empty one: the callers wait and look again.
  { XDG_RUNTIME_DIR="$weston_dir" WAYLAND_DISPLAY="$weston_socket" timeout 5 weston-debug scene-graph 2>/dev/null || true; } |
    awk '
      /role xdg_toplevel/ && / of lorvane, / {
        title = $0; sub(/.*top-level window \047/, "", title); sub(/\047 of lorvane, .*/, "", title); want = 1; next
      }
      want && /\[opaque: / {
        gsub(/[^0-9]+/, " "); split($0, v, " ")
        printf "%s\t%d %d %d %d\n", title, v[1], v[2], v[3] - v[1], v[4] - v[2]; want = 0
      }
      /^\tView / && !/role xdg_toplevel/ { want = 0 }'
}

# Waits up to $1 seconds for a window of the program titled $2, and sets wayland_rect to
# its "x y width height"; fails at once when the program ends meanwhile.
wait_wayland_window() {
  local deadline=$((SECONDS + $1))
  wayland_rect=""
  while ((SECONDS < deadline)); do
    if ! kill -0 "$app_pid" 2>/dev/null; then
      wait_for_exit 1 "it ended"
      fail "the program ended (status $exit_status) before a window titled '$2' showed"
    fi
    wayland_rect="$(wayland_windows | awk -F '\t' -v t="$2" '$1 == t && !found { print $2; found = 1 }')"
    [[ -z "$wayland_rect" ]] || return 0
    sleep 0.1
  done
  return 1
}

# Starts the program in folder $2 on Weston, with no X display to fall back to.
launch_on_wayland() {
  launch "$1" "$2" DISPLAY= QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY="$weston_dir/$weston_socket" "${@:3}"
}

# A sanitized build's settings for a program that shows its windows on Weston, with
# leak checking off: the window's decoration has Qt's EGL integration load the graphics
# driver, which is unloaded at exit while its own static data still points to memory it
# took. LeakSanitizer then reports that memory, from a module it can no longer name, so
# no suppression can match it; the slow unwinder would reach a library to name, but makes
# the driver's start so slow that the window misses its waits. The leaks of the code
# these cases run are checked on X11, and on Wayland by the seatless case.
wayland_window_leak_options() {
  [[ -z "${ASAN_OPTIONS:-}" ]] || echo "ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0"
}

# Pick a log through the dialog, see it at its end, see an append, delete it: status 0.
# Then cancel the dialog: status 0 too.
case_wayland() {
  local logs="$work/logs" log windows view_x view_y view_w view_h
  need_wayland_tools
  start_weston x11
  mkdir -p "$logs"
  log="$logs/app.log"
  { log_lines 1 59; dense_line 0; } >"$log"
  launch_on_wayland wayland "$work" $(wayland_window_leak_options)

  wait_wayland_window "$dialog_wait" Open || fail "no dialog appeared on Wayland within $dialog_wait s"
  # Nothing else of the program is on screen to stand over it or be stood over.
  windows="$(wayland_windows)"
  [[ "$(wc -l <<<"$windows")" == 1 ]] || fail "more than the dialog is shown:"$'\n'"$windows"
  say "dialog at $wayland_rect"
  # The keys reach Weston through its own window, and Weston gives the keyboard to the
  # window it has just shown; once in CI it did not, for 30 s. Keys sent before the
  # dialog has the keyboard are lost, which a slow (sanitized) build can show: the name
  # is typed again, over what did arrive.
  local attempt opened=""
  for attempt in 1 2 3; do
    give_dialog_the_keyboard
    xdotool key ctrl+a || fail "could not select the typed name"
    xdotool type --delay 10 "$log" || fail "could not type into weston's window"
    xdotool key Return || fail "could not press Return"
    if wait_wayland_window 10 'Lorvane - app.log'; then
      opened=yes
      break
    fi
    say "no main window after typing the name (try $attempt)"
  done
  [[ -n "$opened" ]] ||
    fail "no main window titled 'Lorvane - app.log' within 10 s of each of 3 tries:"$'\n'"$(wayland_windows)"
  windows="$(wayland_windows)"
  [[ "$(wc -l <<<"$windows")" == 1 ]] || fail "the dialog is still shown beside the main window:"$'\n'"$windows"
  read -r view_x view_y view_w view_h <<<"$wayland_rect"
  say "main window ${view_w}x${view_h} at ${view_x},${view_y}, placed by the compositor"
  [[ "${view_w}x${view_h}" == "${client_w}x${client_h}" ]] ||
    fail "the main window is ${view_w}x${view_h}, expected ${client_w}x${client_h}"

  # Weston draws the pointer into its picture: it is put in a corner away from the window.
  if ((view_x + view_w < 1000)); then
    xdotool mousemove --window "$weston_win" 1016 760 || fail "could not move the pointer"
  else
    xdotool mousemove --window "$weston_win" 8 760 || fail "could not move the pointer"
  fi
  # Pictures of the window are cut from the compositor's own window.
  shot() {
    xwd -silent -id "$weston_win" | xwdtopnm 2>/dev/null |
      pamcut -left "$view_x" -top "$view_y" -width "$view_w" -height "$view_h" >"$2"
  }
  wait_new_picture "$weston_win" 5 "" "$run_dir/loaded.ppm" "choosing the file" text
  find_text_area "$run_dir/loaded.ppm"
  check_dense_line_at_bottom "$run_dir/loaded.ppm" "once loaded"
  { log_lines 61 80; dense_line 1; } >>"$log"
  wait_new_picture "$weston_win" 5 "$run_dir/loaded.ppm" "$run_dir/appended.ppm" "appending lines"
  check_dense_line_at_bottom "$run_dir/appended.ppm" "after appending"
  wait_wayland_window 1 'Lorvane - app.log' || fail "the title changed on a reload"
  say "the appended last line is at the bottom of the view"

  rm "$log"
  expect_prompt_exit "its file was deleted"
  check_said_nothing
  check_wrote_nothing
  keep_evidence

  # Escape in the dialog ends the program, which shows nothing else.
  launch_on_wayland wayland_cancel "$work" $(wayland_window_leak_options)
  wait_wayland_window "$dialog_wait" Open || fail "no dialog appeared on Wayland the second time"
  give_dialog_the_keyboard
  xdotool key Escape || fail "could not press Escape"
  expect_prompt_exit "Escape in the dialog"
  check_said_nothing
  check_wrote_nothing
}

# On a compositor with no seat the dialog shows, paints its text fields, and the program
# lives on, saying nothing. Nothing can be typed or clicked there.
case_wayland_seatless() {
  local picture i x y w h shots
  need_wayland_tools
  start_weston headless
  launch_on_wayland wayland_seatless "$work"
  wait_wayland_window "$dialog_wait" Open ||
    fail "no dialog appeared on a compositor without a seat within $dialog_wait s"
  # The dialog's first frame, with its name field, painted and shown: the compositor's
  # picture of it holds text.
  read -r x y w h <<<"$wayland_rect"
  picture="$run_dir/dialog.ppm"
  for ((i = 0; i < 50; i++)); do
    rm -f "$run_dir"/wayland-screenshot-*.png
    (cd "$run_dir" && XDG_RUNTIME_DIR="$weston_dir" WAYLAND_DISPLAY="$weston_socket" timeout 5 weston-screenshooter \
       >/dev/null 2>&1) || true
    shots=("$run_dir"/wayland-screenshot-*.png)
    if [[ -f "${shots[0]}" ]] && pngtopnm "${shots[0]}" | pamcut -left "$x" -top "$y" -width "$w" -height "$h" >"$picture" &&
       has_text "$picture"; then
      break
    fi
    rm -f "$picture"
    sleep 0.1
  done
  [[ -f "$picture" ]] || fail "weston's pictures never showed the dialog painted"
  pnmtopng <"$picture" >"${picture%.ppm}.png"
  rm -f "$run_dir"/wayland-screenshot-*.png
  sleep 1   # a crash at the first paint comes at once; a second's grace for a late one
  if ! kill -0 "$app_pid" 2>/dev/null; then
    wait_for_exit 1 "it ended"
    fail "the program ended (status $exit_status) with its dialog on a compositor without a seat"
  fi
  check_said_nothing
  say "dialog at $wayland_rect, the program alive and silent"
  stop_pid "$app_pid"
  app_pid=""
  stop_x_event_log
  check_wrote_nothing
  keep_evidence
}

# Under GNOME on Wayland, Qt's GTK theme has GTK open the Wayland display too, and read the
# desktop's settings there through GSettings: still nothing is written. Nothing needs
# driving, as such writes would come with the start; the nested compositor has the seat
# GTK asks for.
case_wayland_gnome() {
  need_wayland_tools
  [[ -n "$(find /usr/lib/*/qt6/plugins/platformthemes -name 'libqgtk3.so' 2>/dev/null)" ]] || {
    [[ "${CI:-}" != true ]] || fail "Qt's GTK theme plugin (qt6-gtk-platformtheme) is missing under CI"
    echo "SKIP: Qt's GTK theme plugin (qt6-gtk-platformtheme) is not installed"
    exit 77
  }
  start_weston x11
  launch_on_wayland wayland_gnome "$work" XDG_CURRENT_DESKTOP=GNOME
  wait_wayland_window "$dialog_wait" Open || fail "no dialog appeared under GNOME on Wayland within $dialog_wait s"
  [[ ! -f "$run_dir/files.trace" ]] || grep -qE 'openat\(.*/libgtk-3\.so[.0-9]*", .* = [0-9]' "$run_dir/files.trace" ||
    fail "under GNOME, Qt's GTK theme was not loaded: the case tests nothing"
  stop_pid "$app_pid"
  app_pid=""
  stop_x_event_log
  check_said_nothing
  check_wrote_nothing
  keep_evidence
}
