# Helpers for e2e_session.sh: the program's runs, its windows on a bare X display, and
# pictures of them. Sourced, not run. Expects bin, closer and out to be set.
# There is no window manager: windows have no frames, so a top-level's geometry is its
# client area.

screen="${E2E_SCREEN:-1280x800}"
screen_w="${screen%x*}"
screen_h="${screen#*x}"
centre_slack=4         # pixels
dialog_wait=15         # seconds; the first start of Qt under a loaded machine is slow
exit_wait=3            # seconds a test waits for the process to end before failing
exit_limit_ms=1500     # the program must be gone this soon after the cause
ink_level=160          # grey levels below this are text; frames and scroll bars are lighter
paper_level=128        # a picture of text on paper is lighter than this on average
edge_band=24           # pixels at a window's right and bottom edges that hold no text (a scaled case scales it)

[[ -z "$out" ]] || rm -rf "$out"
work="$(mktemp -d "${TMPDIR:-/tmp}/lorvane-e2e.XXXXXX")"
app_pid=""
xev_pid=""
run_dir=""
run_as=()            # the command that runs the program as another user, if any
run_xauthority=""    # that user's copy of the display's cookie
runtime_dir_given=yes  # empty: the program starts with XDG_RUNTIME_DIR unset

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
  release_unprivileged_user
  chmod -R u+rwX "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'fail "interrupted"' INT TERM
trap 'fail "a command of the test failed (status $?) at line $LINENO: $BASH_COMMAND"' ERR

now_ms() { date +%s%3N; }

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

# Waits up to $2 seconds for a mapped window of the program other than $1; prints its id.
wait_other_window() {
  local deadline=$((SECONDS + $2)) w
  while ((SECONDS < deadline)); do
    for w in $(visible_windows); do
      [[ "$w" == "$1" ]] || { echo "$w"; return 0; }
    done
    sleep 0.05
  done
}

# Waits up to $2 seconds for window $1 to be unmapped or gone.
wait_unmapped() {
  local deadline=$((SECONDS + $2))
  while ((SECONDS < deadline)); do
    [[ "$(map_state "$1")" == IsViewable ]] || return 0
    sleep 0.05
  done
  return 1
}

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

# The first window the program maps is its file dialog; sets dialog, and checks that
# it is the only window of the program on screen: the main window waits behind it.
wait_for_dialog() {
  dialog="$(wait_window "$dialog_wait" --class '^lorvane$')"
  [[ -n "$dialog" ]] || fail "no dialog appeared within $dialog_wait s"
  [[ "$(visible_windows)" == "$dialog" ]] || fail "more than the dialog is mapped: $(visible_windows | tr '\n' ' ')"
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

# Types the name $1 (if any) into the dialog and presses Return; sets main to the main
# window, whose title must be "Lorvane - $2", and checks the dialog is gone.
choose_file() {
  [[ -z "$1" ]] || xdotool type --delay 10 "$1"
  xdotool key Return
  main="$(wait_window_named 10 '^Lorvane - ')"
  [[ -n "$main" ]] || fail "no main window titled 'Lorvane - ...' within 10 s of choosing $1"
  title="$(xdotool getwindowname "$main")"
  [[ "$title" == "Lorvane - $2" ]] || fail "title is '$title', expected 'Lorvane - $2'"
  [[ "$(map_state "$dialog")" != IsViewable ]] || fail "the dialog is still mapped beside the main window"
}

# Checks that the main window's client area is $1 x $2 and centred on the screen.
check_placement() {
  local w h x y off_x off_y
  w="$(geometry_field "$main" Width)"
  h="$(geometry_field "$main" Height)"
  x="$(geometry_field "$main" 'Absolute upper-left X')"
  y="$(geometry_field "$main" 'Absolute upper-left Y')"
  say "main window ${w}x${h} at ${x},${y} on a ${screen_w}x${screen_h} screen"
  [[ "${w}x${h}" == "${1}x${2}" ]] || fail "client area is ${w}x${h}, expected ${1}x${2}"
  off_x=$((2 * x + w - screen_w))
  off_y=$((2 * y + h - screen_h))
  ((${off_x#-} <= 2 * centre_slack && ${off_y#-} <= 2 * centre_slack)) ||
    fail "window at ${x},${y} is not centred on the ${screen_w}x${screen_h} screen"
}

# Closes window $1 as a window manager does, by a WM_DELETE_WINDOW client message.
ask_to_close() {
  "$closer" "$1" || fail "could not ask window $1 to close (status $?)"
}

# --- an unprivileged user -------------------------------------------------------------------

# Root reads a file whatever its mode, so under root a case that needs the program to be
# refused a file runs it as this system user instead: made when missing, and removed by
# the last run that used it. Each run using it holds a shared lock on one file; making
# and removing it happen under an exclusive lock on another, as concurrent useradd calls
# can lose each other's entries.
e2e_user=lorvane-e2e
user_lock_dir=/run/lock
[[ -d "$user_lock_dir" ]] || user_lock_dir=/tmp
using_user_fd=""
changing_user_fd=""

use_unprivileged_user() {
  exec {changing_user_fd}>>"$user_lock_dir/lorvane-e2e-user-change.lock"
  exec {using_user_fd}>>"$user_lock_dir/lorvane-e2e-user.lock"
  flock -x "$changing_user_fd"
  flock -s "$using_user_fd"
  id -u "$e2e_user" >/dev/null 2>&1 ||
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$e2e_user" ||
    fail "could not make the user $e2e_user"
  flock -u "$changing_user_fd"
  run_as=(setpriv --reuid="$(id -u "$e2e_user")" --regid="$(id -g "$e2e_user")" --clear-groups --)
  # The case's folder, where its files and the program's folders are.
  chmod 0755 "$work"
  # A build inside a folder closed to others (a home, a private temporary folder) is run
  # from a copy in the case's folder.
  if ! "${run_as[@]}" test -x "$bin"; then
    cp "$bin" "$work/lorvane"
    chmod 0755 "$work/lorvane"
    bin="$work/lorvane"
  fi
  "${run_as[@]}" test -x "$bin" || fail "$e2e_user cannot run $bin: a folder above $work is closed to others"
  # So is a sanitized build's suppressions file.
  local suppressions="" option
  local -a options
  IFS=: read -r -a options <<<"${LSAN_OPTIONS:-}"
  for option in "${options[@]}"; do
    [[ "$option" != suppressions=* ]] || suppressions="${option#suppressions=}"
  done
  if [[ -n "$suppressions" ]] && ! "${run_as[@]}" test -r "$suppressions"; then
    cp "$suppressions" "$work/lsan-suppressions.txt"
    chmod 0644 "$work/lsan-suppressions.txt"
    LSAN_OPTIONS="${LSAN_OPTIONS//$suppressions/$work/lsan-suppressions.txt}"
  fi
  # The display: the user cannot read xvfb-run's cookie, so it gets a copy of its own.
  run_xauthority="$work/user.Xauthority"
  xauth extract "$run_xauthority" "$DISPLAY" && [[ -s "$run_xauthority" ]] ||
    display_failed "no cookie for $DISPLAY in ${XAUTHORITY:-the default authority file}"
  chown "$e2e_user:" "$run_xauthority"
  say "the program runs as $e2e_user (uid $(id -u "$e2e_user"))"
}

release_unprivileged_user() {
  [[ -n "$using_user_fd" ]] || return 0
  flock -x "$changing_user_fd"
  if flock -n -x "$using_user_fd"; then
    userdel "$e2e_user" 2>/dev/null || true
  fi
  exec {using_user_fd}>&- {changing_user_fd}>&-
  using_user_fd=""
}

# --- the program --------------------------------------------------------------------------

# Starts the program in folder $2 (where its dialog opens) with a fresh, empty home, XDG
# folders and temporary folder, no session bus, and a clean environment; further
# arguments are NAME=value settings added.
launch() {
  local start_in="$2"
  run_dir="$work/$1"
  shift 2
  mkdir -p "$run_dir"/{home,config,cache,data,runtime,tmp}
  chmod 0700 "$run_dir/runtime"
  # Its own folders, as a user's are, so that a write there would succeed and be seen.
  ((${#run_as[@]} == 0)) || chown -R "$e2e_user:" "$run_dir"
  tracer=(strace -f -qq -o "$run_dir/files.trace" -e trace=%file)
  # LeakSanitizer cannot work under ptrace; a sanitized build keeps only the folder checks.
  if ldd "$bin" 2>/dev/null | grep -q libasan; then
    tracer=()
  fi
  start_x_event_log
  (cd "$start_in" &&
    exec "${run_as[@]}" env -i PATH="$PATH" DISPLAY="$DISPLAY" XAUTHORITY="${run_xauthority:-${XAUTHORITY:-}}" LANG=C.UTF-8 \
      HOME="$run_dir/home" XDG_CONFIG_HOME="$run_dir/config" XDG_CACHE_HOME="$run_dir/cache" \
      XDG_DATA_HOME="$run_dir/data" ${runtime_dir_given:+XDG_RUNTIME_DIR="$run_dir/runtime"} \
      TMPDIR="$run_dir/tmp" QT_QPA_PLATFORM=xcb \
      ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} ${LSAN_OPTIONS:+LSAN_OPTIONS="$LSAN_OPTIONS"} \
      ${UBSAN_OPTIONS:+UBSAN_OPTIONS="$UBSAN_OPTIONS"} "$@" \
      "${tracer[@]}" "$bin" </dev/null >"$run_dir/program.out" 2>&1) &
  app_pid=$!
}

# Waits up to $1 seconds for the program to end; sets exit_status.
wait_for_exit() {
  local deadline=$((SECONDS + $1))
  while kill -0 "$app_pid" 2>/dev/null; do
    ((SECONDS <= deadline)) || fail "the program was still running $1 s after $2"
    sleep 0.02
  done
  exit_status=0
  wait "$app_pid" || exit_status=$?
  app_pid=""
}

# Call right after causing the end ($1 describes it): the program must end with status 0
# within exit_limit_ms.
expect_prompt_exit() {
  local cause_ms took
  cause_ms="$(now_ms)"
  wait_for_exit "$exit_wait" "$1"
  took=$(($(now_ms) - cause_ms))
  say "ended ${took} ms after $1, status $exit_status"
  ((exit_status == 0)) || fail "the program ended with status $exit_status after $1"
  ((took <= exit_limit_ms)) || fail "the program took ${took} ms to end after $1 (limit ${exit_limit_ms} ms)"
  stop_x_event_log
}

# Qt says nothing when all is well; a warning (a missing plugin, a protocol error, a
# window it tried to place, a folder it could not make) would be a fault.
check_said_nothing() {
  [[ ! -s "$run_dir/program.out" ]] || fail "the program printed:"$'\n'"$(head -n 20 "$run_dir/program.out")"
}

# The fresh folders are still empty and no file was opened for writing, created, removed,
# renamed or changed anywhere (devices aside; attempts that failed wrote nothing).
check_wrote_nothing() {
  local d left writes
  for d in home config cache data runtime tmp; do
    left="$(find "$run_dir/$d" -mindepth 1 | head -n 5)"
    [[ -z "$left" ]] || fail "the program left files in its fresh $d folder: $left"
  done
  [[ -f "$run_dir/files.trace" ]] || return 0
  writes="$(grep -E '(open|openat|openat2)\(.*(O_WRONLY|O_RDWR|O_CREAT|O_TRUNC)|[0-9] (creat|mkdir|mkdirat|rename|renameat|renameat2|unlink|unlinkat|link|linkat|symlink|symlinkat|truncate|mknod|mknodat|chmod|fchmodat|utime|utimes|utimensat)\(' \
              "$run_dir/files.trace" | grep -vE '"/dev/|= -1 E[A-Z]+ ' || true)"
  [[ -z "$writes" ]] || fail "the program tried to write files:"$'\n'"$writes"
}

# No session bus was started for the program: none of its processes ran dbus-launch or
# dbus-daemon, and no bus daemon of this display is left running.
check_no_bus_started() {
  local started pid left=""
  if [[ -f "$run_dir/files.trace" ]]; then
    started="$(grep -E '[0-9] execve\("[^"]*/dbus-(launch|daemon)"' "$run_dir/files.trace" | grep -v '= -1 E' || true)"
    [[ -z "$started" ]] || fail "the program started a session bus:"$'\n'"$started"
  fi
  for pid in $(pgrep -x 'dbus-(daemon|launch)' || true); do
    if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "DISPLAY=$DISPLAY"; then
      left+=" $pid"
    fi
  done
  [[ -z "$left" ]] || fail "bus processes of this display outlived the program:$left"
}

file_stamp() { stat -c '%s %y' "$1"; sha256sum <"$1"; }

# Ordinary log lines numbered $1 to $2, on standard output.
log_lines() {
  local i
  for i in $(seq "$1" "$2"); do
    printf '2024-05-17 10:%02d:%02d INFO  worker.%d  request %d handled in %d ms\n' \
      $((i / 60)) $((i % 60)) $((i % 4)) "$i" $((i * 7 % 300))
  done
}

# A log $2 of $1 ordinary lines with an old time stamp.
make_log() {
  log_lines 1 "$1" >"$2"
  touch -d '2024-05-17 10:01:00' "$2"
}

# --- pictures -------------------------------------------------------------------------------

shot() {
  local alive=ended
  if ! xwd -silent -id "$1" 2>"$run_dir/xwd.err" | xwdtopnm 2>/dev/null >"$2"; then
    ! kill -0 "$app_pid" 2>/dev/null || alive="still runs"
    fail "no picture of window $1 (the program $alive): $(head -n 2 "$run_dir/xwd.err")"
  fi
}

# Grey levels of picture $1 as "width height" then one level per line, row by row.
grey_levels() {
  ppmtopgm <"$1" | pamtopnm -plain |
    awk '{ for (i = 1; i <= NF; i++) { t++; if (t == 2) w = $i; else if (t == 3) print w, $i; else if (t > 4) print $i } }'
}

# The text area of picture $1 left of its vertical and above its horizontal scroll bar:
# sets area_right and area_bottom (inclusive) and area_bg, the background's grey level.
# Found from the window's right and bottom edges, where the fixtures put no text.
find_text_area() {
  grey_levels "$1" | awk -v edge="$edge_band" '
    NR == 1 { w = $1; h = $2; next }
    { p = NR - 2; x = p % w; y = int(p / w); g[x, y] = $1 }
    END {
      bx = w - edge; my = int(h / 2); bg = g[bx, my]
      for (r = w - 1; r > 0 && g[r, my] != bg; r--) {}
      for (b = h - 1; b > 0 && g[bx, b] != bg; b--) {}
      print r, b, bg
    }' >"$1.area"
  read -r area_right area_bottom area_bg <"$1.area"
  ((area_right > 0 && area_bottom > 0)) || fail "no text area found in $1"
}

# Bands of consecutive rows with text in the text area of picture $1, one a line:
# "top bottom ink", ink being the count of text pixels in the band.
text_bands() {
  grey_levels "$1" | awk -v right="$area_right" -v bottom="$area_bottom" -v level="$ink_level" '
    NR == 1 { w = $1; next }
    { p = NR - 2; x = p % w; y = int(p / w); if (x <= right && y <= bottom && $1 < level) ink[y]++ }
    END {
      top = -1
      for (y = 0; y <= bottom + 1; y++) {
        if (y <= bottom && ink[y] > 0) { if (top < 0) { top = y; sum = 0 } sum += ink[y] }
        else if (top >= 0) { print top, y - 1, sum; top = -1 }
      }
    }'
}

# Pixels of the text area of picture $1, frame left out, that are not its background.
stray_pixels() {
  grey_levels "$1" | awk -v right="$area_right" -v bottom="$area_bottom" -v bg="$area_bg" '
    NR == 1 { w = $1; next }
    { p = NR - 2; x = p % w; y = int(p / w); g[x, y] = $1 }
    END {
      my = int(bottom / 2); mx = int(right / 2)
      for (l = 0; l < right && g[l, my] != bg; l++) {}
      for (t = 0; t < bottom && g[mx, t] != bg; t++) {}
      n = 0
      for (y = t; y <= bottom; y++) for (x = l; x <= right; x++) if (g[x, y] != bg) n++
      print n
    }'
}

# Whether picture $1 holds text anywhere but near its right and bottom edges: some ink on
# what is mostly paper. A window mapped before its first paint shows black, all of it ink.
has_text() {
  local w h cut
  read -r w h <<<"$(head -c 64 "$1" | tr -s ' \n' ' ' | cut -d' ' -f2,3)"
  cut=(pamcut -left 0 -top 0 -width $((w - edge_band)) -height $((h - edge_band)) "$1")
  (($("${cut[@]}" | ppmtopgm | pamsumm -min -brief) < ink_level)) &&
    awk -v mean="$("${cut[@]}" | ppmtopgm | pamsumm -mean -brief)" -v paper="$paper_level" 'BEGIN { exit !(mean >= paper) }'
}

# Waits up to $2 seconds for a picture of window $1 unlike picture $3 (none: any) that
# stays alike in two shots in a row, and with $6 "text" holds some; leaves it in $4 and a
# PNG copy beside it. $5 says what the picture should follow, for the failure message.
wait_new_picture() {
  local win="$1" deadline=$((SECONDS + $2)) unlike="$3" dest="$4" after="$5" need="${6:-}" settled=""
  rm -f "$dest"
  while ((SECONDS <= deadline)); do
    shot "$win" "$dest.new"
    if [[ -f "$dest" ]] && cmp -s "$dest.new" "$dest" && { [[ -z "$unlike" ]] || ! cmp -s "$dest" "$unlike"; } &&
       { [[ "$need" != text ]] || has_text "$dest"; }; then
      settled=yes
      break
    fi
    mv "$dest.new" "$dest"
    sleep 0.15
  done
  rm -f "$dest.new"
  [[ -n "$settled" ]] ||
    fail "window $1 showed no new settled picture${need:+ with $need} within $2 s after $after (${dest##*/})"
  pnmtopng <"$dest" >"${dest%.ppm}.png" 2>/dev/null
}
