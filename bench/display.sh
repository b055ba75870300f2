# Sourced by bench/run and bench/follow.sh: one command on a virtual X display of its own.

# Whether the display's tools are here; when not, says so, and under CI fails.
bench_display_tools() {
  local t missing=()
  for t in xvfb-run Xvfb xauth xdotool; do
    command -v "$t" >/dev/null 2>&1 || missing+=("$t")
  done
  ((${#missing[@]} == 0)) && return 0
  if [[ "${CI:-}" == true ]]; then
    echo "FAIL: missing tools under CI: ${missing[*]}" >&2
    exit 1
  fi
  echo "skipped (missing tools: ${missing[*]})"
  return 1
}

# bench_on_display <command> [arguments...]: runs it on a fresh 1280x800 Xvfb with
# QT_QPA_PLATFORM=xcb and a fresh runtime folder. -a finds a free display from a random
# start, which keeps apart the displays that tests and other runs start beside this one;
# when two still pick the same one, Xvfb fails to start, and another is tried.
bench_on_display() {
  local attempt status log runtime
  log="$(mktemp "${TMPDIR:-/tmp}/lorvane-bench-xvfb.XXXXXX")"
  runtime="$(mktemp -d "${TMPDIR:-/tmp}/lorvane-bench-runtime.XXXXXX")"
  for attempt in 1 2 3; do
    status=0
    XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb \
      xvfb-run -n "$((100 + RANDOM % 20000))" -a -e "$log" -s "-screen 0 1280x800x24 -nolisten tcp" "$@" ||
      status=$?
    ((status != 0)) && grep -q 'Fatal server error' "$log" && ((attempt < 3)) && continue
    break
  done
  ((status == 0)) || tail -n 20 "$log" >&2
  rm -rf "$log" "$runtime"
  return "$status"
}
