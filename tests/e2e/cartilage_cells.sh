#!/usr/bin/env bash
# End to end with real X input: on the sample knee, "計算", "領域設定" and an
# outline around the femoral cartilage, "2領域(3本)" with its six cut clicks,
# 3 layers and 5 divisions in both regions, "分割". Checks from the screen
# that the cells are drawn: the cell lines in their colour, and the map shown
# cell by cell. Needs a running X server (DISPLAY) and xdotool.
set -euo pipefail

program=$1
make_samples=$2
work=$(mktemp -d)
source "$(dirname "$0")/common.sh"
trap 'stop_program; rm -rf "$work"' EXIT

# A shot kept under a name.
shot_as() { shot; cp "$work/shot.png" "$work/$1.png"; }
# Colour of one window pixel as #RRGGBB.
pixel() { convert "$work/$1.png" -crop "1x1+$2+$3" +repage -format '#%[hex:u.p{0,0}]' info: | cut -c1-7; }

"$make_samples" "$work/samples" >/dev/null
start_program

load_sample_and_calculate
sleep 0.5
divide_sample_knee
shot_as cells
click 834 438                          # "分割ラインを表示" off
sleep 0.5
shot_as plain

# The cell lines: pixels in the cell-line colour (green) that go when the
# lines are switched off.
lines=$(compare -metric AE "$work/cells.png" "$work/plain.png" "$work/diff.png" 2>&1 >/dev/null || true)
green=$(convert "$work/cells.png" -crop 512x512+2+2 +repage txt:- | grep -ci "#00FF00" || true)
greenPlain=$(convert "$work/plain.png" -crop 512x512+2+2 +repage txt:- | grep -ci "#00FF00" || true)
# The map cell by cell: many colours across the cells, while the region
# outside the cuts shows the grey image.
colours=$(convert "$work/plain.png" -crop 240x90+140+270 +repage -unique-colors txt:- |
  grep -o "#[0-9A-F]\{6\}" | awk '{ if (substr($0, 2, 2) != substr($0, 4, 2) || substr($0, 4, 2) != substr($0, 6, 2)) n++ } END { print n + 0 }')
read -r x y <<<"$(condyle 90 130)"; inside=$(pixel plain "$x" "$y")
read -r x y <<<"$(condyle 20 130)"; beyond=$(pixel plain "$x" "$y")
echo "cell lines: $lines pixels ($green green, $greenPlain without lines); $colours map colours over the cells;" \
  "cell pixel $inside, beyond the cuts $beyond"
[ "$((green - greenPlain))" -ge 300 ] || fail "no cell lines in the cell-line colour"
[ "${lines:-0}" -ge 300 ] || fail "switching the lines off changed nothing"
[ "$colours" -ge 12 ] || fail "the cells do not show the map"
r=${inside:1:2} g=${inside:3:2} b=${inside:5:2}
[ "$r" != "$g" ] || [ "$g" != "$b" ] || fail "a cell shows no map colour"
r=${beyond:1:2} g=${beyond:3:2} b=${beyond:5:2}
[ "$r" = "$g" ] && [ "$g" = "$b" ] || fail "the region beyond the cuts is not grey in map(分割)"
echo "1 passed, 0 failed"
