# The cases at screen scales above 1, for e2e_session.sh: sourced, not run. Each opens the
# same log at scale 1 and then at its scale, on a screen large enough for both, and
# compares: the window, the dialog, the line pitch, the text and a mark scale; rows are
# whole device pixels apart; the text is drawn at the scale, not a picture of it scaled
# up; and a click puts the caret at the character boundary nearest the pointer.

caret_bars=40          # the line of '|' that the clicks aim at
caret_target=30        # the bar clicked, counted from 0

# The log: ordinary lines, a line of bars, a line that is one mark (BEL).
make_hidpi_log() {
  log_lines 1 6 >"$1"
  printf '%*s\n' "$caret_bars" '' | tr ' ' '|' >>"$1"
  printf '\a\n' >>"$1"
}

# Rows $2 to $3 of picture $1, text area only, as plain grey levels: "width height", then
# one level per line.
band_levels() {
  pamcut -left 0 -top "$2" -width $((area_right + 1)) -height $(($3 - $2 + 1)) "$1" | ppmtopgm | pamtopnm -plain |
    awk '{ for (i = 1; i <= NF; i++) { t++; if (t == 2) w = $i; else if (t == 3) print w, $i; else if (t > 4) print $i } }'
}

# Runs of columns holding text in rows $2 to $3 of picture $1: "first last" a line.
ink_columns() {
  band_levels "$1" "$2" "$3" | awk -v level="$ink_level" '
    NR == 1 { w = $1; next }
    { x = (NR - 2) % w; if ($1 < level) ink[x] = 1 }
    END { for (x = 0; x <= w; x++) { if (ink[x] && !on) { on = 1; first = x } else if (!ink[x] && on) { on = 0; print first, x - 1 } } }'
}

# The share of the text's pixels in rows $2 to $3 of picture $1 that are solid: text drawn
# at the screen's resolution has stems as dark as at scale 1; a picture of it scaled up
# smoothly has soft, grey edges.
solid_share() {
  band_levels "$1" "$2" "$3" | awk 'NR > 1 { if ($1 < 200) ink++; if ($1 < 100) solid++ } END { printf "%.3f\n", solid / ink }'
}

# The share of $4 x $4 blocks holding text in rows $2 to $3 of picture $1 that are one
# level all over: near all of them in a picture scaled up by whole pixels.
uniform_blocks() {
  band_levels "$1" "$2" "$3" | awk -v s="$4" '
    NR == 1 { w = $1; h = $2; next }
    { p = NR - 2; g[p % w, int(p / w)] = $1 }
    END {
      for (y = 0; y + s <= h; y += s) for (x = 0; x + s <= w; x += s) {
        inked = 0; same = 1
        for (j = 0; j < s; j++) for (i = 0; i < s; i++) { if (g[x + i, y + j] < 200) inked = 1; if (g[x + i, y + j] != g[x, y]) same = 0 }
        if (inked) { n++; u += same }
      }
      printf "%.3f\n", n ? u / n : 1
    }'
}

# The leftmost column of row $2 of picture $1 in the selection's colour (Qt's highlight,
# a blue), or nothing. Reads the row to its end: a reader that stops early breaks the pipe.
selection_left() {
  pamcut -left 0 -top "$2" -width $((area_right + 1)) -height 1 "$1" | pamtopnm -plain |
    awk '{ for (i = 1; i <= NF; i++) { t++; if (t > 4) { v[(t - 5) % 3] = $i; if ((t - 5) % 3 == 2) { if (v[2] - v[0] > 60 && found == "") found = x; x++ } } } }
         END { print found }'
}

# Clicks at column $1 of the row at $2, selects to the line's end, and prints where the
# selection starts: the caret's place. The caret's blinking changes the picture too, so
# a loaded machine can show a settled picture before the selection: the pictures that
# follow are waited for, up to 5 s in all.
caret_after_click() {
  local x="$1" y="$2" before="$run_dir/before-click.ppm" after="$run_dir/selected.ppm"
  local seen="$run_dir/unselected.ppm" deadline=$((SECONDS + 5)) left
  shot "$main" "$before"
  # Apart in time, so that two clicks near each other are not a double click.
  sleep 0.6
  xdotool mousemove --window "$main" "$x" "$y" click 1 || fail "could not click at $x,$y"
  xdotool key shift+End || fail "could not press Shift+End"
  wait_new_picture "$main" 5 "$before" "$after" "a click at $x,$y and Shift+End"
  left="$(selection_left "$after" "$y")"
  while [[ -z "$left" ]] && ((SECONDS < deadline)); do
    cp "$after" "$seen"
    wait_new_picture "$main" 5 "$seen" "$after" "a click at $x,$y and Shift+End"
    left="$(selection_left "$after" "$y")"
  done
  echo "$left"
}

# One run of the program at scale $2 ($1 names it; further arguments give the scale to
# Qt). Sets, for the comparison: dialog_w, pitch, text_h, mark_w, solid, blocks.
hidpi_run() {
  local label="$1" scale="$2" log="$work/hidpi.log" shown bands tops diffs bars k left right gap y x at top bottom side
  shift 2
  make_hidpi_log "$log"
  edge_band="$(awk -v s="$scale" 'BEGIN { print int(24 * s + 0.5) }')"
  launch "$label" "$work" "$@"
  wait_for_dialog
  dialog_w="$(geometry_field "$dialog" Width)"
  read -r x y <<<"$(geometry_field "$dialog" 'Absolute upper-left X') $(geometry_field "$dialog" 'Absolute upper-left Y')"
  say "scale $scale: dialog ${dialog_w}x$(geometry_field "$dialog" Height) at $x,$y"
  ((x >= 0 && y >= 0 && x + dialog_w <= screen_w && y + $(geometry_field "$dialog" Height) <= screen_h)) ||
    fail "the dialog at scale $scale reaches beyond the screen"
  focus_dialog
  choose_file "$log" hidpi.log
  check_placement "$(awk -v s="$scale" -v w="$client_w" 'BEGIN { print int(w * s + 0.5) }')" \
                  "$(awk -v s="$scale" -v h="$client_h" 'BEGIN { print int(h * s + 0.5) }')"

  shown="$run_dir/shown.ppm"
  wait_new_picture "$main" 5 "" "$shown" "choosing the file" text
  find_text_area "$shown"
  bands="$(text_bands "$shown")"
  [[ "$(wc -l <<<"$bands")" == 8 ]] || fail "scale $scale: not the 8 lines of the log in view:"$'\n'"$bands"
  # Rows: the ordinary lines after the first (which the caret may touch) are evenly
  # spaced, a whole number of device pixels apart.
  tops="$(sed -n 2,6p <<<"$bands" | awk '{ print $1 }')"
  diffs="$(awk 'NR > 1 { print $1 - prev } { prev = $1 }' <<<"$tops" | sort -u)"
  [[ "$(wc -l <<<"$diffs")" == 1 ]] || fail "scale $scale: rows unevenly spaced, line tops $(tr '\n' ' ' <<<"$tops")"
  pitch="$diffs"
  text_h="$(sed -n 2,6p <<<"$bands" | awk '{ h += $2 - $1 + 1 } END { print h / NR }')"
  read -r top bottom _ <<<"$(sed -n 8p <<<"$bands")"
  read -r left right <<<"$(ink_columns "$shown" "$top" "$bottom" | awk 'NR == 1 { l = $1 } { r = $2 } END { print l, r }')"
  mark_w=$((right - left + 1))
  read -r top bottom _ <<<"$(sed -n 2p <<<"$bands")"
  read -r bottom _ <<<"$(sed -n 6p <<<"$bands" | awk '{ print $2 }')"
  solid="$(solid_share "$shown" "$top" "$bottom")"
  blocks=""
  if [[ "$scale" != *.* && "$scale" != 1 ]]; then
    blocks="$(uniform_blocks "$shown" "$top" "$bottom" "$scale")"
  fi
  say "scale $scale: line pitch $pitch, text $text_h high, mark $mark_w wide, solid share $solid${blocks:+, uniform blocks $blocks}"

  # The bars: their centres, and a click a quarter bar left and right of one.
  read -r top bottom _ <<<"$(sed -n 7p <<<"$bands")"
  bars="$(ink_columns "$shown" "$top" "$bottom" | awk '{ print ($1 + $2) / 2 }')"
  [[ "$(wc -l <<<"$bars")" == "$caret_bars" ]] ||
    fail "scale $scale: $(wc -l <<<"$bars") bars told apart in the line of $caret_bars"
  k=$((caret_target + 1))
  read -r gap <<<"$(sed -n "$k,$((k + 1))p" <<<"$bars" | awk 'NR == 1 { a = $1 } NR == 2 { print $1 - a }')"
  at="$(sed -n "${k}p" <<<"$bars")"
  y=$(((top + bottom) / 2))
  xdotool windowfocus --sync "$main" || fail "could not give the main window the keyboard"
  for side in -1 1; do
    x="$(awk -v c="$at" -v g="$gap" -v d="$side" 'BEGIN { print int(c + d * g / 4 + 0.5) }')"
    left="$(caret_after_click "$x" "$y")"
    [[ -n "$left" ]] || fail "scale $scale: no selection after a click at $x and Shift+End"
    # The caret lies between the bar before the boundary and the one after it.
    awk -v l="$left" -v k="$caret_target" -v side="$side" '
      { c[NR - 1] = $1 }
      END { b = side < 0 ? k : k + 1; exit !(c[b - 1] < l && l < c[b]) }' <<<"$bars" ||
      fail "scale $scale: a click at $x, $( ((side < 0)) && echo left || echo right) of bar $caret_target (centre $at), put the caret at $left, not between bars $(( side < 0 ? caret_target - 1 : caret_target )) and $(( side < 0 ? caret_target : caret_target + 1 ))"
  done
  say "scale $scale: clicks either side of a bar's middle put the caret before and after it"

  rm "$log"
  expect_prompt_exit "its file was deleted"
  check_wrote_nothing
  keep_evidence
}

# At scale $1, given to Qt by the further arguments (or by Xft.dpi on the display when the
# first is xft=DPI), against scale 1.
hidpi_case() {
  local scale="$1" dialog_w pitch text_h mark_w solid blocks ref holder=""
  shift
  hidpi_run scale1 1
  ref=("$dialog_w" "$pitch" "$text_h" "$mark_w" "$solid")
  if [[ "${1:-}" == xft=* ]]; then
    # As xrdb would: Qt reads Xft.dpi from the resources on the root window at its start.
    # The server forgets them when its last client leaves: one stays till the program comes.
    xprop -root -spy >/dev/null 2>&1 &
    holder=$!
    xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER $'Xft.dpi:\t'"${1#xft=}"$'\n'
    [[ "$(xprop -root RESOURCE_MANAGER)" == *Xft.dpi* ]] || display_failed "the display took no Xft.dpi"
    shift
  fi
  hidpi_run "scale$scale" "$scale" "$@"
  stop_pid "$holder"
  awk -v s="$scale" -v d0="${ref[0]}" -v p0="${ref[1]}" -v t0="${ref[2]}" -v m0="${ref[3]}" -v c0="${ref[4]}" \
      -v d="$dialog_w" -v p="$pitch" -v t="$text_h" -v m="$mark_w" -v c="$solid" -v u="$blocks" '
    function near(a, b, slack) { return a >= b * (1 - slack) && a <= b * (1 + slack) }
    BEGIN {
      if (d < 0.95 * s * d0) { printf "the dialog is %d wide at scale %s, %d at scale 1\n", d, s, d0; exit 1 }
      if (p < s * p0 - 1 || p > s * (p0 + 3)) { printf "line pitch %d at scale %s, %d at scale 1\n", p, s, p0; exit 1 }
      if (!near(t / t0, s, 0.2)) { printf "text %.1f high at scale %s, %.1f at scale 1\n", t, s, t0; exit 1 }
      if (!near(m / m0, s, 0.2)) { printf "the mark is %d wide at scale %s, %d at scale 1\n", m, s, m0; exit 1 }
      if (c < 0.85 * c0) { printf "the text looks scaled up smoothly: solid share %.3f at scale %s, %.3f at scale 1\n", c, s, c0; exit 1 }
      if (u != "" && u > 0.5) { printf "the text looks scaled up by whole pixels: %.3f of its blocks uniform\n", u; exit 1 }
    }' >"$work/verdict" || fail "$(cat "$work/verdict")"
}

case_hidpi_125() { hidpi_case 1.25 QT_SCALE_FACTOR=1.25; }
case_hidpi_150() { hidpi_case 1.5 QT_SCREEN_SCALE_FACTORS=1.5; }
case_hidpi_150_xft() { hidpi_case 1.5 xft=144; }
case_hidpi_200() { hidpi_case 2 QT_SCALE_FACTOR=2; }
