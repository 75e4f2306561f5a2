#!/usr/bin/env bash
# End to end with real X input: open the sample T2 series and its TE list
# through the program's own dialogs, press "計算", move the pointer over the
# cartilage and check that the plot shows a fitted curve and the status line
# a pixel readout. Needs a running X server (DISPLAY) and xdotool.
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
click() { xdotool mousemove --window "$win" "$1" "$2"; sleep 0.2; xdotool click 1; sleep 0.3; }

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

# Counts pixels of one colour (#rrggbb) in a window-relative box of a shot.
count_colour() {
  convert "$work/shot.png" -crop "$3x$4+$1+$2" +repage txt:- | grep -ci "$5" || true
}

shot() { import -window "$win" "$work/shot.png"; }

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
  shot
  px=$(convert "$work/shot.png" -crop 1x1+256+150 +repage -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:)
  read -r r g b <<<"$px"
  if [ "$r" != "$g" ] || [ "$g" != "$b" ]; then break; fi
  sleep 0.5
done
[ "$r" != "$g" ] || [ "$g" != "$b" ] || fail "no colour map after 計算"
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
