#!/usr/bin/env bash
# Installs a build into a scratch prefix and checks what lands there: exactly the files a
# desktop needs, icons of the size their folders say, an entry and metainfo that name the
# installed program, one version throughout, and, where the tools are installed, the
# freedesktop and AppStream validators and the manual page's formatter.
# Usage: check_install_tree.sh <build folder> <scratch folder> <version> <icon sizes...>
set -euo pipefail

build="$1"
scratch="$2"
version="$3"
shift 3
sizes=("$@")
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

rm -rf "$scratch"
prefix="$scratch/usr"
cmake --install "$build" --prefix "$prefix" >"$scratch.log" 2>&1 || { cat "$scratch.log" >&2; exit 1; }
share="$prefix/share"
metainfo_name=org.example.lorvane.metainfo.xml

expected=(bin/lorvane share/applications/lorvane.desktop "share/metainfo/$metainfo_name"
  share/icons/hicolor/scalable/apps/lorvane.svg share/man/man1/lorvane.1.gz
  share/doc/lorvane/copyright share/doc/lorvane/changelog.gz)
for size in "${sizes[@]}"; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/lorvane.png")
done
listed="$(cd "$prefix" && find . -mindepth 1 \( -type f -o -type l \) -printf '%P\n' | sort)"
wanted="$(printf '%s\n' "${expected[@]}" | sort)"
[[ "$listed" == "$wanted" ]] ||
  fail "the installed files differ from those expected (< installed, > expected):"$'\n'"$(diff <(echo "$listed") <(echo "$wanted") | grep '^[<>]')"
[[ -z "$(find "$prefix" -type d ! -perm 0755)" ]] || fail "folders not 0755: $(find "$prefix" -type d ! -perm 0755)"
[[ -x "$prefix/bin/lorvane" ]] || fail "the program is not installed executable"

# A PNG's header: its width and height, then bit depth 8 and colour type 6 (RGBA).
for size in "${sizes[@]}"; do
  png="$share/icons/hicolor/${size}x${size}/apps/lorvane.png"
  [[ -f "$png" ]] || continue
  read -r w h depth kind <<<"$(od -An -tu1 -j16 -N10 "$png" |
    awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8, $9, $10 }')"
  [[ "$w x $h" == "$size x $size" ]] || fail "the ${size}x${size} icon is ${w}x${h}"
  [[ "$depth $kind" == "8 6" ]] || fail "the ${size}x${size} icon is not 8-bit RGBA (depth $depth, colour type $kind)"
  # An icon drawn with nothing, or over a filled background, has a single level of alpha.
  if command -v pngtopam >/dev/null && command -v pamsumm >/dev/null; then
    alpha="$(pngtopam -alphapam "$png" | pamchannel 3 | pamsumm -min -brief) $(pngtopam -alphapam "$png" | pamchannel 3 | pamsumm -max -brief)"
    [[ "$alpha" == "0 255" ]] || fail "the ${size}x${size} icon's alpha runs over $alpha, not from clear to opaque"
  fi
done

# The entry starts the installed program by name, with no file (it takes none), and its
# icon name is the one the theme holds.
desktop="$share/applications/lorvane.desktop"
entry() { sed -n "s/^$1=//p" "$desktop"; }
exec_line="$(entry Exec)"
[[ "$exec_line" != *%* ]] || fail "Exec passes a field code ($exec_line), but the program takes no argument"
program="${exec_line%% *}"
[[ "$program" == lorvane && -x "$prefix/bin/$program" ]] || fail "Exec=$exec_line does not start the installed bin/lorvane"
[[ "$(entry Icon)" == lorvane ]] || fail "Icon=$(entry Icon) is not the installed icon's name"
[[ "$(entry Terminal)" == false ]] || fail "Terminal=$(entry Terminal)"

# The metainfo names its own file, the entry and the binary; one version throughout.
meta="$share/metainfo/$metainfo_name"
tag() { sed -n "s:.*<$1[^>]*>\\([^<]*\\)</$1>.*:\\1:p" "$meta" | head -n 1; }
[[ -f "$meta" ]] && {
  [[ "$(tag id).metainfo.xml" == "$metainfo_name" ]] || fail "the metainfo's id $(tag id) is not its file's name"
  [[ "$(tag launchable)" == lorvane.desktop ]] || fail "the metainfo launches $(tag launchable)"
  [[ "$(tag binary)" == "$program" ]] || fail "the metainfo provides the binary $(tag binary), the entry starts $program"
  release="$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$meta" | head -n 1)"
  [[ "$release" == "$version" ]] || fail "the metainfo's newest release is $release, the project's version $version"
  # A software centre would try to load every address it gives; none can be at a
  # placeholder domain.
  unreachable="$(grep -oE 'https?://[^/<"]*\.invalid[/<"][^<"]*' "$meta" || true)"
  [[ -z "$unreachable" ]] || fail "the metainfo gives addresses that can never load: $unreachable"
}
changelog_version="$(gzip -dc "$share/doc/lorvane/changelog.gz" | sed -n '1s/^lorvane (\([^)]*\)).*/\1/p')"
[[ "$changelog_version" == "$version" ]] || fail "the changelog's newest entry is $changelog_version, the project's version $version"
gzip -dc "$share/man/man1/lorvane.1.gz" | grep -q "^\.TH LORVANE 1 .*\"Lorvane $version\"" ||
  fail "the manual page's header does not name version $version"

ran=() skipped=()
if command -v desktop-file-validate >/dev/null; then
  out="$(desktop-file-validate "$desktop" 2>&1)" || fail "desktop-file-validate:"$'\n'"$out"
  [[ -z "$out" ]] || fail "desktop-file-validate has remarks:"$'\n'"$out"
  ran+=(desktop-file-validate)
else
  skipped+=(desktop-file-validate)
fi
if command -v appstreamcli >/dev/null; then
  # Strict: any remark at all, pedantic ones included, fails.
  out="$(appstreamcli validate --pedantic --strict --no-net "$meta" 2>&1)" || fail "appstreamcli validate:"$'\n'"$out"
  ran+=(appstreamcli)
else
  skipped+=(appstreamcli)
fi
if command -v man >/dev/null; then
  # As lintian does: any warning of the formatter is a fault of the page.
  out="$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
           "$share/man/man1/lorvane.1.gz" 2>&1 >/dev/null)" || fail "man could not format the page:"$'\n'"$out"
  [[ -z "$out" ]] || fail "the manual page's formatter warns:"$'\n'"$out"
  ran+=(man)
else
  skipped+=(man)
fi
echo "-- checked with: ${ran[*]:-nothing more}${skipped:+; not installed, so not run: ${skipped[*]}}"

((failures == 0)) || exit 1
echo "install tree: all checks passed"
rm -rf "$scratch" "$scratch.log"
