#!/usr/bin/env bash
# Runs one case of e2e_session.sh against the built program on a private Xvfb display.
# Usage: run_e2e.sh <case> <lorvane binary> <window-closing helper> [folder for screenshots and traces]
# Exits 77 (skipped) when an X tool is missing; under CI that is a failure instead,
# since CI installs them and a silent skip would hide the test.
set -euo pipefail

case_name="$1"
bin="$2"
closer="$3"
out="${4:-}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

tools=(xvfb-run Xvfb xauth xdotool xwininfo xprop xev xwd xwdtopnm pamcut pamtopnm ppmtopgm pnmtopng strace stdbuf timeout)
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
[[ -x "$closer" ]] || { echo "FAIL: no window-closing helper at $closer" >&2; exit 1; }

screen=1280x800
case "$case_name" in scaled | hidpi_*) screen=2560x1600 ;; esac

# timeout signals its whole process group, so a hang takes Xvfb and the program down too.
# -a finds a free display from a random start, which keeps parallel runs apart; two runs
# that still pick the same number at once make one Xvfb fail to start. That, and status 3
# or a "DISPLAY FAILURE" line (the display failed under the session, not the program),
# earn another try.
# Xvfb's own output goes to $server_log, the session's errors to $errors.
# All the tries end within LORVANE_E2E_BUDGET seconds, which CMakeLists.txt sets below
# ctest's timeout: a try gets at most try_limit seconds and timeout's grace, and is only
# made with try_least seconds or more left, so that no try is cut short for want of time.
budget="${LORVANE_E2E_BUDGET:-100}"
try_limit=50
try_least=20
grace=5
deadline=$((SECONDS + budget))
server_log="$(mktemp "${TMPDIR:-/tmp}/lorvane-e2e-xvfb.XXXXXX")"
errors="$server_log.err"
trap 'rm -f "$server_log" "$errors"' EXIT
for attempt in 1 2 3; do
  left=$((deadline - SECONDS - grace))
  limit=$((left < try_limit ? left : try_limit))
  status=0
  E2E_SCREEN="$screen" timeout -k "$grace" "$limit" \
    xvfb-run -n "$((100 + RANDOM % 20000))" -a -e "$server_log" -s "-screen 0 ${screen}x24 -nolisten tcp" \
    bash "$here/e2e_session.sh" "$case_name" "$bin" "$closer" "$out" 2>"$errors" || status=$?
  cat "$errors" >&2
  another=""
  [[ $attempt -lt 3 && $((deadline - SECONDS - grace)) -ge $try_least ]] && another=yes
  # xvfb-run can replace the session's status with its own (a failed clean-up of its
  # folder): the session's own word for a failed display counts too.
  if [[ -n "$another" ]] && { [[ $status -eq 3 ]] || grep -qE '^DISPLAY FAILURE: |Xvfb failed to start' "$errors"; }; then
    echo "-- the virtual display failed; once more on another"
    continue
  fi
  # In a sanitized build, LeakSanitizer stops the program's threads with ptrace at exit;
  # on a loaded machine the kernel now and then refuses that (EPERM) and LeakSanitizer
  # gives up without looking. That is no finding about the program: a leak it found
  # would be reported as such, and again on the next try.
  if [[ -n "$another" && $status -ne 0 ]] && grep -q 'LeakSanitizer has encountered a fatal error' "$errors" &&
     ! grep -q 'ERROR: LeakSanitizer: detected memory leaks' "$errors"; then
    echo "-- LeakSanitizer could not stop the program's threads; once more"
    continue
  fi
  [[ $status -ne 124 && $status -ne 137 ]] || echo "FAIL: the case did not end within ${limit} s" >&2
  [[ $status -eq 0 || $status -eq 77 ]] || { echo "---- Xvfb ----"; tail -n 20 "$server_log"; } >&2
  exit "$status"
done
