#!/usr/bin/env bash
# End to end with real X input: on the sample knee, "計算", the femoral
# cartilage outlined, cut into two regions and divided (3 layers, 5 and 4
# divisions), then "座標保存" through its save dialog. The outline file holds
# the clicked vertices on the canvas's own 0-based grid (the window position
# less the canvas's 2-pixel offset), the cuts file the options of the
# analysis and the six cut ends. Needs a running X server (DISPLAY), xdotool.
set -euo pipefail

program=$1
make_samples=$2
work=$(mktemp -d)
source "$(dirname "$0")/common.sh"
trap 'stop_program; rm -rf "$work"' EXIT

condyle() { awk -v a="$1" -v r="$2" 'BEGIN { t = a * atan2(0, -1) / 180;
  printf "%d %d\n", int(256 + r * cos(t) + 0.5) + 2, int(204.8 + r * sin(t) + 0.5) + 2 }'; }
pick() { click "$1" "$2"; sleep 0.2; click "$1" $(($2 + 15 * $3)); }

"$make_samples" "$work/samples" >/dev/null
start_program
xdotool windowsize "$win" 1000 900; sleep 0.5
load_sample_and_calculate
sleep 0.5

click 641 353                          # "領域設定"
vertices=()
for a in $(seq 12 12 168); do vertices+=("$(condyle "$a" 143)"); done
for a in $(seq 168 -12 12); do vertices+=("$(condyle "$a" 116)"); done
for v in "${vertices[@]}"; do click $v; done
click ${vertices[-1]}
sleep 0.5
click 642 377                          # "両端指定", two regions
for a in 33 90 147; do
  click $(condyle "$a" 108)
  click $(condyle "$a" 152)
done
pick 671 441 1                         # region 1: 3 layers
pick 729 441 1                         # region 2: 3 layers
pick 678 462 3                         # region 1: 5 divisions
pick 736 462 2                         # region 2: 4 divisions
click 628 441                          # "分割"
sleep 3

click 880 353                          # "座標保存"
answer_dialog "$work/mine" "^Save coordinates"
sleep 0.5
[ -f "$work/mine_outline.txt" ] || fail "no outline file written"
[ -f "$work/mine_cuts.txt" ] || fail "no cuts file written"

# The outline: every clicked vertex, less the canvas offset, in order.
expected=$(for v in "${vertices[@]}"; do read -r x y <<<"$v"; echo "$((x - 2)) $((y - 2))"; done)
written=$(grep -v '^#' "$work/mine_outline.txt")
[ "$written" = "$expected" ] || fail "the outline file is not the clicked vertices: $(diff <(echo "$expected") <(echo "$written") | head -5)"
grep -qx "# --regions 2 --layers 3,3 --divisions 5,4" "$work/mine_cuts.txt" || fail "no options line: $(head -3 "$work/mine_cuts.txt")"
cuts=$(grep -vc '^#' "$work/mine_cuts.txt")
echo "outline: ${#vertices[@]} vertices as clicked; cuts: $cuts ends; $(grep '^# --' "$work/mine_cuts.txt")"
[ "$cuts" -eq 6 ] || fail "the cuts file does not hold six cut ends"
echo "1 passed, 0 failed"
