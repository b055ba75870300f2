#!/usr/bin/env bash
# Runs e2e_session.sh against the built program on a private Xvfb display of 1280x800.
# Usage: run_e2e.sh <lorvane binary> [folder for screenshots and traces]
# Exits 77 (skipped) when an X tool is missing; under CI that is a failure instead,
# since CI installs them and a silent skip would hide the test.
set -euo pipefail

bin="$1"
out="${2:-}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

tools=(xvfb-run Xvfb xauth xdotool xwininfo xprop xev xwd xwdtopnm pamcut pamsumm ppmtopgm pnmtopng strace stdbuf timeout)
missing=()
for t in "${tools[@]}"; do
  command -v "$t" >/dev/null 2>&1 || missing+=("$t")
done
if (( ${#missing[@]} )); then
  if [[ "${CI:-}" == true ]]; then
    echo "FAIL: missing tools under CI: ${missing[*]}" >&2
    exit 1
  fi
  echo "SKIP: missing tools: ${missing[*]}"
  exit 77
fi
[[ -x "$bin" ]] || { echo "FAIL: no program at $bin" >&2; exit 1; }

# timeout signals its whole process group, so a hang takes Xvfb and the program down too.
# -a finds a free display; starting the search at a random number keeps parallel runs apart.
# Exit status 3 means the display failed under the session, not the program: one more try.
for attempt in 1 2; do
  status=0
  timeout -k 5 50 xvfb-run -n "$((99 + RANDOM % 400))" -a -s "-screen 0 1280x800x24 -nolisten tcp" \
    bash "$here/e2e_session.sh" "$bin" "$out" || status=$?
  if [[ $status -ne 3 || $attempt -eq 2 ]]; then
    exit "$status"
  fi
  echo "-- the virtual display failed; once more on another"
done
