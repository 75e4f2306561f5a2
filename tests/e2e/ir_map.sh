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
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT

"$make_samples" "$work/samples" >/dev/null
# VESK_E2E_UNSIGNED_LIST=1 reads the TI list without its signs (the map must then fail the check).
if [ -n "${VESK_E2E_UNSIGNED_LIST:-}" ]; then tr -d - <"$work/samples/knee_ir_ti.txt" >"$work/t" && mv "$work/t" "$work/samples/knee_ir_ti.txt"; fi
mkdir -p "$work/home"
HOME="$work/home" "$program" >"$work/log" 2>&1 &
pid=$!

fail() { echo "FAIL: $*"; cat "$work/log"; [ -f "$work/shot.png" ] && cp "$work/shot.png" "${TMPDIR:-/tmp}/ir_map_failure.png"; exit 1; }

wait_window() {
  for _ in $(seq 1 100); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.1
  done
  return 1
}

click() { xdotool mousemove --window "$win" "$1" "$2"; sleep 0.2; xdotool click 1; sleep 0.3; }

# Types a path into the file name field of the open file dialog and accepts it.
answer_dialog() {
  local dlg
  dlg=$(wait_window "^Open") || fail "no file dialog"
  xdotool windowfocus "$dlg"
  sleep 0.2
  eval "$(xdotool getwindowgeometry --shell "$dlg")"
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

dismiss_message() {
  if box=$(wait_window "A Message from the Application"); then
    xdotool windowfocus "$box"; sleep 0.2; xdotool key Return; sleep 0.5
  fi
}

# Replaces the text of a field and presses Return, as a user types a value.
type_field() {
  click "$1" "$2"
  xdotool key End
  for _ in 1 2 3 4 5 6 7 8; do xdotool key BackSpace; done
  xdotool type --delay 20 "$3"
  xdotool key Return
  sleep 0.3
}

shot() { import -window "$win" "$work/shot.png"; }

# "r g b" of every pixel in a window-relative box of the last shot.
box_pixels() {
  convert "$work/shot.png" -crop "$3x$4+$1+$2" +repage -depth 8 txt:- |
    sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' |
    while read -r hex; do echo "$((16#${hex:0:2})) $((16#${hex:2:2})) $((16#${hex:4:2}))"; done
}

win=$(wait_window "Vesk2D") || fail "main window did not appear"
sleep 1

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
for _ in $(seq 1 120); do
  shot
  px=$(convert "$work/shot.png" -crop 1x1+256+150 +repage -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:)
  read -r r g b <<<"$px"
  if [ "$r" != "$g" ] || [ "$g" != "$b" ]; then break; fi
  sleep 0.5
done
[ "$r" != "$g" ] || [ "$g" != "$b" ] || fail "no colour map after 計算"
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
