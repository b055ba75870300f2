#!/usr/bin/env bash
# Installs the Debian package with apt as a user would, drives the installed program
# through the end-to-end cases on a private Xvfb display, then purges the package and
# checks that it left nothing behind. Needs root (or sudo) and a machine where lorvane is
# not installed yet; it changes the machine's packages.
# Usage: check_installed.sh <lorvane_*.deb> [build folder configured with tests, where the
#        e2e window-closing helper is built; default build-installed-check]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../scripts/lib.sh"

deb="$(realpath "$1")"
build="${2:-$LORVANE_ROOT/build-installed-check}"
cases=(watch dialog cancel)
entry=/usr/share/applications/lorvane.desktop

fail() { echo "FAIL: $*" >&2; exit 1; }
# Whether a package holds $1. With /bin, /sbin and /lib merged into /usr, dpkg may know a
# file by its name outside /usr.
held() { dpkg-query -S "$1" >/dev/null 2>&1 || { [[ "$1" =~ ^/usr/(bin|sbin|lib[^/]*)/ ]] && dpkg-query -S "${1#/usr}" >/dev/null 2>&1; }; }
step() { echo "-- $*"; }

[[ -f "$deb" ]] || fail "no package at $1"
! dpkg-query -W lorvane >/dev/null 2>&1 ||
  fail "lorvane is already known to dpkg ($(dpkg-query -W -f='${db:Status-Abbrev}${Version}' lorvane)): remove it first"

# The e2e tools, and what builds the helper that closes a window as a window manager does.
lorvane_install "${LORVANE_BUILD_PACKAGES[@]}" "${LORVANE_TEST_PACKAGES[@]}"
[[ -f "$build/CMakeCache.txt" ]] || cmake -S "$LORVANE_ROOT" -B "$build" -G Ninja -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" --target lorvane_e2e_wm_delete >/dev/null
closer="$build/tests/e2e/lorvane_e2e_wm_delete"
[[ -x "$closer" ]] || fail "no window-closing helper at $closer"

work="$(mktemp -d -t lorvane-installed.XXXXXX)"
# A failed check leaves no package behind on the machine either.
finish() {
  if dpkg-query -W lorvane >/dev/null 2>&1; then
    echo "-- purging lorvane after the failure" >&2
    lorvane_as_root env DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -q lorvane >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap finish EXIT
# Every path under the trees a package may touch; /var is left out, since apt and dpkg
# keep their own records there.
snapshot() { find /usr /etc /opt -xdev -printf '%p\n' 2>/dev/null | LC_ALL=C sort; }
snapshot >"$work/before"

step "apt-get install $deb"
lorvane_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y "$deb"
[[ "$(dpkg-query -W -f='${db:Status-Abbrev}' lorvane)" == "ii " ]] || fail "lorvane is not installed after apt-get install"
dpkg-query -L lorvane | LC_ALL=C sort >"$work/owned"
grep -qx /usr/bin/lorvane "$work/owned" || fail "the package does not hold /usr/bin/lorvane"

# What a desktop starts: the entry's Exec, looked up on a session's usual PATH, must be
# the packaged program and take no argument from the desktop.
exec_line="$(sed -n 's/^Exec=//p' "$entry")"
[[ "$exec_line" != *" "* ]] || fail "Exec=$exec_line passes arguments; the program takes none"
started="$(PATH=/usr/local/bin:/usr/bin:/bin command -v "$exec_line" || true)"
[[ -n "$started" && "$(realpath "$started")" == /usr/bin/lorvane ]] ||
  fail "Exec=$exec_line starts '${started:-nothing}', not the packaged /usr/bin/lorvane"
step "the entry's Exec=$exec_line starts $started"

for case_name in "${cases[@]}"; do
  step "e2e $case_name against $started"
  status=0
  evidence="$build/installed_e2e_$case_name"
  /usr/bin/python3 -B "$LORVANE_ROOT/tests/e2e/e2e.py" "$case_name" "$started" "$closer" "$evidence" || status=$?
  ((status == 0)) || fail "the e2e case $case_name failed against the installed program (status $status; evidence in $evidence)"
done

step "apt-get remove --purge lorvane"
lorvane_as_root env DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y lorvane
! dpkg-query -W lorvane >/dev/null 2>&1 || fail "dpkg still knows lorvane after the purge"
[[ -z "$(compgen -G '/var/lib/dpkg/info/lorvane.*' || true)" ]] || fail "dpkg's records of lorvane are left"

# Each file of the package is gone; a folder may stay only when another package holds it.
while read -r path; do
  [[ -e "$path" || -L "$path" ]] || continue
  [[ -d "$path" && ! -L "$path" ]] || fail "$path is left after the purge"
  held "$path" || fail "the folder $path is left after the purge, and no package holds it"
done <"$work/owned"

# Nothing else is left or lost. Installing pulled in the package's dependencies, which
# stay; what is new must belong to one of them, or be a cache that a trigger of theirs
# (icons, desktop entries) builds.
snapshot >"$work/after"
lost="$(LC_ALL=C comm -23 "$work/before" "$work/after")"
[[ -z "$lost" ]] || fail "paths that were there before the install are gone:"$'\n'"$lost"
stray=()
while read -r path; do
  [[ -n "$path" ]] || continue
  case "$path" in
    */icon-theme.cache | /usr/share/applications/mimeinfo.cache) continue ;;
  esac
  held "$path" || stray+=("$path")
done < <(LC_ALL=C comm -13 "$work/before" "$work/after")
((${#stray[@]} == 0)) || fail "paths left that no package holds:"$'\n'"$(printf '%s\n' "${stray[@]}")"

echo "installed package: all checks passed ($(wc -l <"$work/owned") paths installed and purged;" \
  "e2e ${cases[*]} against $started)"
