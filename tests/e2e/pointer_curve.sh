#!/usr/bin/env bash
# End to end with real X input: open the sample T2 series and its TE list
# through the program's own dialogs, press "計算", move the pointer over the
# cartilage and check that the plot shows a fitted curve and the status line
# a pixel readout. Needs a running X server (DISPLAY) and xdotool.
set -euo pipefail

program=$1
make_samples=$2
work=$(mktemp -d)
source "$(dirname "$0")/common.sh"
trap 'stop_program; rm -rf "$work"' EXIT

"$make_samples" "$work/samples" >/dev/null
start_program

# The femur turns from grey to a colour once the map is shown.
load_sample_and_calculate
before=$(convert "$work/shot.png" -crop 400x36+0+514 +repage txt:- | md5sum)

# Over the cartilage band of the phantom.
xdotool mousemove --window "$win" 250 335; sleep 0.3
xdotool mousemove --window "$win" 256 342; sleep 1
shot
after=$(convert "$work/shot.png" -crop 400x36+0+514 +repage txt:- | md5sum)

blue=$(count_colour 563 19 250 252 "#0000FF")
red=$(count_colour 563 19 250 252 "#FF0000")
ink=$(convert "$work/shot.png" -crop 400x36+0+514 +repage -threshold 50% txt:- | grep -c "#000000" || true)
echo "plot: $blue blue and $red red pixels; status: $ink ink pixels"
[ "$blue" -ge 100 ] || fail "no fitted curve on the plot"
[ "$red" -ge 20 ] || fail "no data markers on the plot"
[ "$ink" -ge 30 ] || fail "no text in the status line"
[ "$before" != "$after" ] || fail "the status line did not change to the pixel readout"
echo "1 passed, 0 failed"
