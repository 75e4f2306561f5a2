#!/usr/bin/env bash
# End to end with real X input, the README's inversion-recovery steps: open
# the sample IR series and its signed TI list through the program's own
# dialogs, set the colour window to 500-1500 ms, press "計算" and check that
# the tibial cartilage shows a smooth T1 map (not speckle). Needs a running X
# server (DISPLAY), xdotool and ImageMagick.
set -euo pipefail

program=$1
make_samples=$2
work=$(mktemp -d)
source "$(dirname "$0")/common.sh"
trap 'stop_program; rm -rf "$work"' EXIT
# A failure keeps the last shot for a look afterwards.
fail() { echo "FAIL: $*"; cat "$work/log"; [ -f "$work/shot.png" ] && cp "$work/shot.png" "${TMPDIR:-/tmp}/ir_map_failure.png"; exit 1; }

"$make_samples" "$work/samples" >/dev/null
# VESK_E2E_UNSIGNED_LIST=1 reads the TI list without its signs (the map must then fail the check).
if [ -n "${VESK_E2E_UNSIGNED_LIST:-}" ]; then tr -d - <"$work/samples/knee_ir_ti.txt" >"$work/t" && mv "$work/t" "$work/samples/knee_ir_ti.txt"; fi
start_program

# Replaces the text of a field and presses Return, as a user types a value.
type_field() {
  click "$1" "$2"
  xdotool key End
  for _ in 1 2 3 4 5 6 7 8; do xdotool key BackSpace; done
  xdotool type --delay 20 "$3"
  xdotool key Return
  sleep 0.3
}

# "r g b" of every pixel in a window-relative box of the last shot.
box_pixels() {
  convert "$work/shot.png" -crop "$3x$4+$1+$2" +repage -depth 8 txt:- |
    sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' |
    while read -r hex; do echo "$((16#${hex:0:2})) $((16#${hex:2:2})) $((16#${hex:4:2}))"; done
}

click 123 574                          # "Analyze"
answer_dialog "$work/samples/knee_ir.img"
dismiss_message                        # the reminder to read the parameter list

click 185 574                          # "設定txt"
xdotool mousemove --window "$win" 200 590; sleep 0.3
xdotool mousemove --window "$win" 213 650; sleep 0.3; xdotool click 1   # "T1 (IR) - TI (ms)"
answer_dialog "$work/samples/knee_ir_ti.txt"
sleep 0.5

# The colour window for T1: the slider limit first, then the upper and lower ends.
type_field 955 399 2000
type_field 907 399 1500
type_field 709 399 500

click 191 668                          # "計算"
wait_for_map
sleep 1
shot
[ -n "${VESK_E2E_SHOT:-}" ] && cp "$work/shot.png" "$VESK_E2E_SHOT"

# The tibial cartilage band (display rows 350-356, T1 900-1200 ms) lies in the
# middle of the ramp: green-dominated colours (index 358-767 of 1023 for T1
# 850-1250 ms). A speckled map scatters over the whole ramp.
read -r total mid jumps < <(box_pixels 182 352 150 6 | awk '
  { n++; if ($2 >= 190) m++; if (NR > 1 && (($1-pr)^2 + ($2-pg)^2 + ($3-pb)^2) > 150^2) j++; pr=$1; pg=$2; pb=$3 }
  END { print n, m+0, j+0 }')
echo "tibial cartilage: $mid of $total pixels mid-ramp, $jumps jumps between neighbours"
[ "$total" -ge 800 ] || fail "could not read the map"
[ $((mid * 100)) -ge $((total * 85)) ] || fail "the cartilage map is not in the T1 range: speckle"
[ $((jumps * 100)) -le $((total * 5)) ] || fail "neighbouring pixels jump across the ramp: speckle"
echo "1 passed, 0 failed"
