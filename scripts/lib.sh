# Shared by run.sh, test.sh and .ci/run; sourced, not run.
# The package lists are the one place that says what a Debian 12 machine needs.

# Building and running the program; libqt6svg6 carries the plugin that draws the SVG icon;
# the Noto fonts the scripts (fonts-noto-core: most of them, fonts-noto-cjk: Chinese, Japanese,
# Korean) and emoji (fonts-noto-color-emoji) are set in, the view choosing among them by script;
# libxxhash-dev the hash that tells a held block from what the file has there;
# qt6-wayland the Wayland platform, libwayland-dev the client library the program asks a
# compositor for a seat with. No FreeFont: nothing draws its control pictures (controls are
# boxes with names), and fontconfig prefers it for Indic scripts, which it shapes wrongly.
LORVANE_BUILD_PACKAGES=(cmake g++ ninja-build qt6-base-dev libqt6svg6
  fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji libzstd-dev
  libxxhash-dev qt6-wayland libwayland-dev)
# The headless tests: a virtual X display and the tools that drive and photograph it (the
# shaping tests lay out the scripts in the fonts above); a session bus and the screen readers'
# registry and Python bindings, to read the program as a screen reader does; and the bus's
# X autolaunch (dbus-x11), which the program must never set off; a Wayland compositor and
# its tools, to run the program on Wayland; Qt's GTK theme plugin, which a plain install
# of Qt brings (libqt6gui6 recommends it) and Qt loads under GNOME, with GTK behind it.
LORVANE_TEST_PACKAGES=(xvfb xauth xdotool x11-utils x11-apps netpbm strace libx11-dev
  dbus-daemon dbus-bin at-spi2-core python3-pyatspi dbus-x11
  weston wayland-utils qt6-gtk-platformtheme)
# The benchmark suite: lz4 for the compression choice; a virtual X display and xdotool for
# the figures of the program in a real window.
LORVANE_BENCH_PACKAGES=(liblz4-dev xvfb xauth xdotool)
# The fuzzers: clang, and its runtimes (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer).
LORVANE_FUZZ_PACKAGES=(clang libclang-rt-14-dev)
# The Debian package: dpkg-dev and file for CPack's dependency scan (dpkg-shlibdeps), the
# validators of the desktop entry and the AppStream metainfo, and lintian.
LORVANE_PACKAGE_PACKAGES=(dpkg-dev file desktop-file-utils appstream lintian)

LORVANE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
LORVANE_JOBS="${LORVANE_JOBS:-$(nproc)}"

# For a run of a sanitized build: any report ends the process with a failure; leaks are
# reported except those of the system libraries in lsan-suppressions.txt.
lorvane_sanitizer_env() {
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export LSAN_OPTIONS="suppressions=$LORVANE_ROOT/scripts/lsan-suppressions.txt:print_suppressions=0"
}

lorvane_as_root() {
  if [[ "$(id -u)" -eq 0 ]]; then "$@"; else sudo "$@"; fi
}

lorvane_missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || echo "$p"
  done
}

# Installs what is missing, without recommended packages: the lists name all that is
# needed, and a recommended package would only hide a missing entry.
lorvane_install() {
  local missing
  missing=$(lorvane_missing_packages "$@")
  if [[ -z "$missing" ]]; then
    return 0
  fi
  echo "Installing: $(echo $missing)"
  lorvane_as_root apt-get update
  # shellcheck disable=SC2086
  lorvane_as_root env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y --no-install-recommends $missing
}

# lorvane_build <build folder> [cmake arguments...]
lorvane_build() {
  local dir="$1"
  shift
  cmake -S "$LORVANE_ROOT" -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$LORVANE_JOBS"
}
