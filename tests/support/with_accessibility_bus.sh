#!/usr/bin/env bash
# Runs a command on a private X display, inside a session bus of its own whose
# accessibility bus is turned on, as a screen reader turns it on; Qt's bridge then tells
# the command's accessibility events. Exits 77 (skipped) when a tool is missing.
# Usage: with_accessibility_bus.sh <command> [arguments]
set -euo pipefail

if [[ "${1:-}" == --inside ]]; then
  shift
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null
  exec env QT_QPA_PLATFORM=xcb "$@"
fi

for t in xvfb-run dbus-run-session dbus-send; do
  command -v "$t" >/dev/null 2>&1 || { echo "SKIP: missing $t"; exit 77; }
done
[[ -x /usr/libexec/at-spi-bus-launcher ]] || { echo "SKIP: missing at-spi2-core"; exit 77; }
work="$(mktemp -d "${TMPDIR:-/tmp}/lorvane-a11y-bus.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/runtime" && chmod 0700 "$work/runtime"
XDG_RUNTIME_DIR="$work/runtime" xvfb-run -a -s "-nolisten tcp" \
  dbus-run-session -- bash "${BASH_SOURCE[0]}" --inside "$@"
