#!/usr/bin/env bash
# Runs a11y_session.py against the built program on a private X display, inside a session
# bus of its own, with a fresh home and runtime folder (the accessibility bus, its registry
# and dconf write there).
# Usage: run_a11y.sh <lorvane binary> [folder to keep the program's output in]
# Exits 77 (skipped) when a tool is missing; under CI that is a failure instead.
set -euo pipefail

bin="$(realpath -e "$1" 2>/dev/null || echo "$1")"
out="${2:-}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

missing=()
for t in xvfb-run Xvfb xauth xdotool dbus-run-session timeout; do
  command -v "$t" >/dev/null 2>&1 || missing+=("$t")
done
[[ -x /usr/libexec/at-spi-bus-launcher ]] || missing+=(at-spi2-core)
# Debian's own Python: the bindings are not in another one that may come first on PATH.
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || missing+=(python3-pyatspi)
if (( ${#missing[@]} )); then
  if [[ "${CI:-}" == true ]]; then
    echo "FAIL: missing under CI: ${missing[*]}" >&2
    exit 1
  fi
  echo "SKIP: missing: ${missing[*]}"
  exit 77
fi
[[ -x "$bin" ]] || { echo "FAIL: no program at $bin" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/lorvane-a11y.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work"/{home,runtime,logs}
chmod 0700 "$work/runtime"

# Two runs may pick the same display at once; the one whose Xvfb failed tries again.
for attempt in 1 2 3; do
  status=0
  timeout -k 5 120 env -i PATH="$PATH" LANG=C.UTF-8 HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" \
    XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" XDG_DATA_HOME="$work/home/.local/share" \
    ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} ${LSAN_OPTIONS:+LSAN_OPTIONS="$LSAN_OPTIONS"} \
    ${UBSAN_OPTIONS:+UBSAN_OPTIONS="$UBSAN_OPTIONS"} \
    xvfb-run -n "$((100 + RANDOM % 20000))" -a -e "$work/xvfb.log" -s "-screen 0 1280x800x24 -nolisten tcp" \
    dbus-run-session -- /usr/bin/python3 "$here/a11y_session.py" "$bin" "$work/logs" >"$work/session.out" 2>&1 ||
    status=$?
  grep -v 'Failed to set fd limit' "$work/session.out" || true
  if [[ -n "$out" ]]; then
    mkdir -p "$out"
    cp "$work/session.out" "$out/"
  fi
  if [[ $attempt -lt 3 ]] && grep -q 'Xvfb failed to start' "$work/session.out" "$work/xvfb.log" 2>/dev/null; then
    echo "-- the virtual display failed; once more on another"
    continue
  fi
  [[ $status -ne 124 && $status -ne 137 ]] || echo "FAIL: the session did not end within 120 s" >&2
  exit "$status"
done
