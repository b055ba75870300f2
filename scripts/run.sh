#!/usr/bin/env bash
# Installs what Lorvane needs on Debian 12, builds it in build/ and starts it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

lorvane_install "${LORVANE_BUILD_PACKAGES[@]}"
lorvane_build "$LORVANE_ROOT/build" -DBUILD_TESTING=OFF
exec "$LORVANE_ROOT/build/app/lorvane"
