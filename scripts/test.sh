#!/usr/bin/env bash
# Installs what the tests need on Debian 12, builds everything and runs every test headless.
# Usage: scripts/test.sh [build folder, default build-test] [cmake arguments...]
# Exits non-zero when the build or any test fails.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

dir="${1:-$LORVANE_ROOT/build-test}"
shift $(( $# > 0 ? 1 : 0 ))

lorvane_install "${LORVANE_BUILD_PACKAGES[@]}" "${LORVANE_TEST_PACKAGES[@]}"
# In CI a warning fails the build; a machine with another compiler still builds here.
werror=()
if [[ "${CI:-}" == true ]]; then
  werror=(-DLORVANE_WERROR=ON)
fi
lorvane_build "$dir" -DBUILD_TESTING=ON "${werror[@]}" "$@"
# No test at all is a failure, not a pass.
ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$LORVANE_JOBS"
