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
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT

"$make_samples" "$work/samples" >/dev/null
mkdir -p "$work/home"
HOME="$work/home" "$program" >"$work/log" 2>&1 &
pid=$!

fail() { echo "FAIL: $*"; cat "$work/log"; exit 1; }

# Waits for a visible window whose name matches; prints its id.
wait_window() {
  for _ in $(seq 1 100); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.1
  done
  return 1
}

# Window-relative click.
click() { xdotool mousemove --window "$win" "$1" "$2"; sleep 0.15; xdotool click 1; sleep 0.25; }

# Picks the entry `rows` below the shown one of the option menu at (x, y):
# its list opens with the shown entry under the pointer, 15 pixels a row.
pick() {
  click "$1" "$2"
  sleep 0.2
  click "$1" $(($2 + 15 * $3))
}

# Types a path into the file name field of the open file dialog and accepts it.
answer_dialog() {
  local dlg
  dlg=$(wait_window "^Open") || fail "no file dialog"
  xdotool windowfocus "$dlg"
  sleep 0.2
  eval "$(xdotool getwindowgeometry --shell "$dlg")"
  # The file name field sits two rows above the bottom edge of the dialog.
  xdotool mousemove --window "$dlg" $((WIDTH / 2)) $((HEIGHT - 52)) click 1
  sleep 0.2
  xdotool type --delay 5 "$1"
  xdotool key Return
  for _ in $(seq 1 100); do
    xdotool search --onlyvisible --name "^Open" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "file dialog did not close"
}

shot() { import -window "$win" "$work/$1.png"; }
# Colour of one window pixel as #RRGGBB.
pixel() { convert "$work/$1.png" -crop "1x1+$2+$3" +repage -format '#%[hex:u.p{0,0}]' info: | cut -c1-7; }

# Window position of the point at `angle` degrees (0 to the right, 90 straight
# down) and radius r around the femoral condyle: centre (256, 204.8) on the
# display grid, which the canvas shows 2 pixels in from the window's corner.
condyle() { awk -v a="$1" -v r="$2" 'BEGIN { t = a * atan2(0, -1) / 180;
  printf "%d %d\n", int(256 + r * cos(t) + 0.5) + 2, int(204.8 + r * sin(t) + 0.5) + 2 }'; }

win=$(wait_window "Vesk2D") || fail "main window did not appear"
sleep 1

click 123 574                          # "Analyze"
answer_dialog "$work/samples/knee_t2.img"
# The reader reminds the user to read the parameter list: dismiss it.
if box=$(wait_window "A Message from the Application"); then
  xdotool windowfocus "$box"; sleep 0.2; xdotool key Return; sleep 0.5
fi

click 185 574                          # "設定txt"
xdotool mousemove --window "$win" 200 590; sleep 0.3
xdotool mousemove --window "$win" 213 594; sleep 0.3; xdotool click 1   # "T2 - TE (ms)"
answer_dialog "$work/samples/knee_t2_te.txt"

click 191 668                          # "計算"
# Wait for the colour map: the femur turns from grey to a colour.
for _ in $(seq 1 120); do
  shot map
  read -r r g b <<<"$(convert "$work/map.png" -crop 1x1+256+150 +repage -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:)"
  if [ "$r" != "$g" ] || [ "$g" != "$b" ]; then break; fi
  sleep 0.5
done
[ "$r" != "$g" ] || [ "$g" != "$b" ] || fail "no colour map after 計算"
sleep 0.5

# "領域設定", then the outline: out along the joint surface, back along the
# bone, and the last vertex clicked again to close it.
click 641 353
vertices=()
for a in $(seq 12 12 168); do vertices+=("$(condyle "$a" 143)"); done
for a in $(seq 168 -12 12); do vertices+=("$(condyle "$a" 116)"); done
for v in "${vertices[@]}"; do click $v; done
click ${vertices[-1]}
sleep 0.5

# "両端指定" with "2領域(3本)" (the initial choice): three cuts, each from the
# bone side out.
click 642 377
for a in 33 90 147; do
  click $(condyle "$a" 108)
  click $(condyle "$a" 152)
done
if box=$(xdotool search --onlyvisible --name "A Message from the Application" 2>/dev/null | head -1); then
  fail "a cut did not snap onto the outline"
fi

pick 671 441 1                         # region 1: "2層" -> "3層"
pick 729 441 1                         # region 2
pick 678 462 3                         # region 1: "2分割" -> "5分割"
pick 736 462 3                         # region 2
click 628 441                          # "分割"
sleep 3                                # the cell numbers go after two seconds
if box=$(xdotool search --onlyvisible --name "A Message from the Application" 2>/dev/null | head -1); then
  fail "分割 stopped with a message"
fi
shot cells
click 834 438                          # "分割ラインを表示" off
sleep 0.5
shot plain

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
