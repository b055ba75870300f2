#!/usr/bin/env bash
# Listens to the program with Orca, by hand: a log of <lines> lines is opened on a private
# X display inside a session bus of its own, the steps are taken one after another, and
# what Orca spoke is printed from its debug log (no audio is needed: the speech is in the
# log whether or not a synthesizer plays it).
# Needs orca and speech-dispatcher besides the e2e tools (xvfb-run, xdotool, dbus-run-session).
# Usage: listen_with_orca.sh <lorvane binary> <lines> <work folder> <step>...
#   a step is keys for xdotool ("Up", "ctrl+End", "KP_Add" for Orca's say all), "appendN"
#   (N lines appended to the log) or "waitS" (S seconds). MARKS=1 ends the log with a line
#   holding an escape sequence and one with a right-to-left override, LAST_LINE=text with
#   that line.
set -euo pipefail

if [[ "${1:-}" == --inside ]]; then
  shift
  bin="$1" work="$2"
  shift 2
  for property in IsEnabled ScreenReaderEnabled; do
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
      string:org.a11y.Status "string:$property" variant:boolean:true >/dev/null
  done
  # Started here rather than by Orca, whose wait for it is short on a busy machine.
  speech-dispatcher -d -t 0 >/dev/null 2>&1 || true
  sleep 2
  orca --replace --debug-file="$work/orca.log" >"$work/orca.out" 2>&1 &
  orca_pid=$!
  sleep 4
  (cd "$work" && QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb exec "$bin" >"$work/app.out" 2>&1) &
  app_pid=$!
  sleep 4
  xdotool windowfocus --sync "$(xdotool search --onlyvisible --class '^lorvane$' | head -1)"
  xdotool type --delay 10 "$work/app.log"
  xdotool key Return
  sleep 3
  xdotool windowfocus --sync "$(xdotool search --onlyvisible --name 'Lorvane - app.log' | head -1)"
  sleep 2
  for step in "$@"; do
    echo "-- step $step" >>"$work/orca.log"
    case "$step" in
      append*) python3 "$work/lines.py" "$work" "${step#append}"; sleep 1.5 ;;
      wait*) sleep "${step#wait}" ;;
      *) xdotool key --delay 80 $step; sleep 2 ;;
    esac
  done
  kill "$app_pid" "$orca_pid" 2>/dev/null || true
  # Orca may not end on a TERM; speech-dispatcher, a daemon, outlives the session.
  for _ in 1 2 3 4 5; do kill -0 "$orca_pid" 2>/dev/null || break; sleep 1; done
  kill -9 "$orca_pid" 2>/dev/null || true
  kill "$(cat "$XDG_RUNTIME_DIR/speech-dispatcher/pid/speech-dispatcher.pid" 2>/dev/null)" 2>/dev/null || true
  wait || true
  exit 0
fi

bin="$(realpath -e "$1")" lines="$2" work="$3"
shift 3
rm -rf "$work"
mkdir -p "$work"/{home,runtime}
chmod 0700 "$work/runtime"
cat >"$work/lines.py" <<'PY'
import sys
work, count = sys.argv[1], int(sys.argv[2])
try:
    start = int(open(f"{work}/count").read())
except FileNotFoundError:
    start = 0
with open(f"{work}/app.log", "a", encoding="utf-8") as f:
    for n in range(start + 1, start + count + 1):
        f.write(f"2024-05-17 10:{n // 60 % 60:02d}:{n % 60:02d} INFO  worker.{n % 4}  request {n} handled\n")
open(f"{work}/count", "w").write(str(start + count))
PY
python3 "$work/lines.py" "$work" "$lines"
# A synthesizer that says nothing, into libao's null device, and is done at once: with
# no audio device and no synthesizer Orca has no speech server, and say all, which
# goes on to a line once the one before is spoken, stalls.
mkdir -p "$work/home/.config/speech-dispatcher/modules"
cat >"$work/home/.config/speech-dispatcher/speechd.conf" <<'CONF'
AudioOutputMethod "libao"
AddModule "silent" "sd_generic" "silent.conf"
DefaultModule silent
CONF
echo "default_driver=null" >"$work/home/.libao"
cat >"$work/home/.config/speech-dispatcher/modules/silent.conf" <<'CONF'
GenericExecuteSynth "sleep 0.1"
GenericCmdDependency "sleep"
AddVoice "en" "male1" "silent"
DefaultVoice "silent"
GenericLanguage "en" "english" "utf-8"
CONF
if [[ -n "${MARKS:-}" ]]; then
  printf 'colour \033[31mred\033[0m here\nname \u202eabc\n' >>"$work/app.log"
fi
if [[ -n "${LAST_LINE:-}" ]]; then
  printf '%s\n' "$LAST_LINE" >>"$work/app.log"
fi
env -i PATH="$PATH" LANG=C.UTF-8 HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" \
  xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  dbus-run-session -- bash "${BASH_SOURCE[0]}" --inside "$bin" "$work" "$@" >"$work/session.out" 2>&1
# What was spoken once the window was there, step by step (Orca's log is written late: the
# steps' marks may come before what they made it say); keys echoed are left out, and each
# line say all read is printed as "say all: <line>".
awk '/SPEECH OUTPUT: .Lorvane - app.log/ { on = 1 }
     /^-- step / { if (on) print; next }
     on && /SPEECH OUTPUT:/ && !/SPEECH OUTPUT: .(left |right )?(control|shift|alt) ?.?\{/ {
       sub(/^.*SPEECH OUTPUT: /, "  "); sub(/ ?\{.*$/, ""); print }
     on && /DEFAULT SAY ALL: / { sub(/^.*DEFAULT SAY ALL: [^\047]*\047/, "  say all: "); print }' "$work/orca.log"
