# Sourced by bench/follow.sh and bench/open.sh: the release program started on the
# display as a user starts it, its log typed into its dialog, and what waits on it.

# utime + stime of process $1, in clock ticks. The name in parentheses may hold spaces.
cpu_ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }

# Waits up to $2 seconds until process $1 has used no more than a tick of CPU in each of
# two half seconds in a row: a whole load is over.
wait_idle() {
  local deadline=$((SECONDS + $2)) before after quiet=0
  before="$(cpu_ticks "$1")"
  while ((SECONDS < deadline)); do
    sleep 0.5
    kill -0 "$1" 2>/dev/null || return 1
    after="$(cpu_ticks "$1")"
    if ((after - before <= 1)); then
      ((++quiet >= 2)) && return 0
    else
      quiet=0
    fi
    before="$after"
  done
  return 1
}

# Waits up to $1 seconds for a mapped window that `xdotool search` finds with the other
# arguments, and prints its id.
wait_window() {
  local deadline=$((SECONDS + $1)) found
  shift
  while ((SECONDS < deadline)); do
    found="$(xdotool search --onlyvisible "$@" 2>/dev/null | head -n 1 || true)"
    [[ -z "$found" ]] || { echo "$found"; return 0; }
    sleep 0.05
  done
}

# start_as_user <work folder> <program> [taskset -c <cores>]: starts the program in the
# folder with what a user's session gives a program it starts, and no more (fresh home
# and XDG folders under it); sets app_pid, and as_user to that environment.
start_as_user() {
  local work="$1" bin="$2"
  shift 2
  mkdir -p "$work"/{home,config,cache,data,runtime}
  chmod 0700 "$work/runtime"
  as_user=(env -i PATH="$PATH" DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-}" LANG=C.UTF-8
    HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data"
    XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb "$@")
  (cd "$work" && exec "${as_user[@]}" "$bin" </dev/null >"$work/program.out" 2>&1) &
  app_pid=$!
}

# type_into_dialog <path>: waits for the program's dialog, gives it the focus and types
# the path, without the Return; prints the dialog's window id.
type_into_dialog() {
  local dialog
  dialog="$(wait_window 30 --class '^lorvane$')"
  [[ -n "$dialog" ]] || return 1
  # Qt gives its dialog the keyboard focus itself; without a window manager nothing else would.
  for _ in $(seq 40); do
    [[ "$(xdotool getwindowfocus 2>/dev/null || true)" == "$dialog" ]] && break
    sleep 0.05
  done
  [[ "$(xdotool getwindowfocus 2>/dev/null || true)" == "$dialog" ]] || xdotool windowfocus --sync "$dialog"
  xdotool type --delay 10 "$1"
  echo "$dialog"
}
