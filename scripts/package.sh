#!/usr/bin/env bash
# Installs what packaging needs on Debian 12, builds Lorvane in release mode with Debian's
# own compiler flags and makes its Debian package with CPack. Then checks the files as
# packaged with the freedesktop and AppStream validators, and the package with lintian,
# which must report no error (its warnings are printed).
# Usage: scripts/package.sh [build folder, default build-package]
# The package is left in the build folder; its path is the last line printed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

dir="${1:-$LORVANE_ROOT/build-package}"

lorvane_install "${LORVANE_BUILD_PACKAGES[@]}" "${LORVANE_PACKAGE_PACKAGES[@]}"

# Debian's flags, hardening included (stack protector, fortified functions, read-only
# relocations bound at load). CMake reads CXXFLAGS and LDFLAGS when a build folder is
# first configured, but not CPPFLAGS, where the fortification is.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CXXFLAGS="$CPPFLAGS $CXXFLAGS"
lorvane_build "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF

rm -f "$dir"/lorvane_*.deb
(cd "$dir" && cpack -G DEB)
debs=("$dir"/lorvane_*.deb)
((${#debs[@]} == 1)) && [[ -f "${debs[0]}" ]] || { echo "FAIL: cpack made no single lorvane_*.deb in $dir" >&2; exit 1; }
deb="${debs[0]}"

contents="$(mktemp -d -t lorvane-deb.XXXXXX)"
trap 'rm -rf "$contents"' EXIT
dpkg-deb -x "$deb" "$contents"
echo "-- desktop-file-validate"
desktop-file-validate "$contents/usr/share/applications/lorvane.desktop"
echo "-- appstreamcli validate --pedantic --strict"
appstreamcli validate --pedantic --strict --no-net "$contents"/usr/share/metainfo/*.metainfo.xml
echo "-- lintian"
lintian --fail-on error "$deb"

echo "-- the package"
dpkg-deb --field "$deb" Package Version Architecture Section Installed-Size Depends Recommends
dpkg-deb --contents "$deb" | awk '{ print $1, $2, $NF }'
echo "$deb"
