#!/usr/bin/env bash
# End to end with real X input, a T1 analysis as a newcomer makes it: the
# sample IR series and its TI list, "計算" with the built-in ranges, the
# femoral cartilage outlined, cut and divided. The "計算" row's defaults
# (up to 200) leave every T1 value out: the statistics table stays empty and
# the status line says why. Typing wider bounds fills the table at once,
# without another "分割". Before that, "両端指定" without a region answers in
# the status line. Then a T2 series: its map is drawn with the T2 ranges, not
# with the T1 display range set for the IR series. Needs a running X server
# (DISPLAY), xdotool and ImageMagick.
set -euo pipefail

program=$1
make_samples=$2
work=$(mktemp -d)
source "$(dirname "$0")/common.sh"
trap 'stop_program; rm -rf "$work"' EXIT

keep_shot() { if [ -n "${SHOTS_DIR:-}" ]; then cp "$work/shot.png" "$SHOTS_DIR/t1_$1.png"; fi; }
condyle() { awk -v a="$1" -v r="$2" 'BEGIN { t = a * atan2(0, -1) / 180;
  printf "%d %d\n", int(256 + r * cos(t) + 0.5) + 2, int(204.8 + r * sin(t) + 0.5) + 2 }'; }
pick() { click "$1" "$2"; sleep 0.2; click "$1" $(($2 + 15 * $3)); }
type_field() {
  click "$1" "$2"
  xdotool key End
  for _ in 1 2 3 4 5 6 7 8; do xdotool key BackSpace; done
  xdotool type --delay 20 "$3"
  xdotool key Return
  sleep 0.5
}
# Like answer_dialog, but first clears the file name field, which the open
# dialogs fill with the file chosen last.
answer_filled_dialog() {
  local dlg
  dlg=$(wait_window "^Open") || fail "no file dialog"
  xdotool windowfocus "$dlg"
  sleep 0.2
  eval "$(xdotool getwindowgeometry --shell "$dlg")"
  xdotool mousemove --window "$dlg" $((WIDTH / 2)) $((HEIGHT - 52)) click 1
  sleep 0.2
  xdotool key End shift+Home Delete
  xdotool type --delay 5 "$1"
  xdotool key Return
  for _ in $(seq 1 100); do
    xdotool search --onlyvisible --name "^Open" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "file dialog did not close"
}
# Dark (text) pixels of a window-relative box of the last shot.
ink() { convert "$work/shot.png" -crop "$3x$4+$1+$2" +repage -colorspace gray -threshold 50% txt:- | grep -c "#000000" || true; }
status_ink() { shot; ink 2 520 400 30; }

"$make_samples" "$work/samples" >/dev/null
start_program
xdotool windowsize "$win" 1000 900; sleep 0.5

click 123 574                          # "Analyze"
answer_dialog "$work/samples/knee_ir.img"
if wait_window "A Message from the Application" >/dev/null; then answer_box "A Message from the Application"; fi
click 185 574                          # "設定txt"
xdotool mousemove --window "$win" 200 590; sleep 0.3
xdotool mousemove --window "$win" 213 650; sleep 0.3; xdotool click 1   # "T1 (IR) - TI (ms)"
answer_dialog "$work/samples/knee_ir_ti.txt"
sleep 0.5

# "両端指定" before any region: a word in the status line, no box.
xdotool mousemove --window "$win" 700 800; sleep 0.3
before=$(status_ink)
click 642 377
after=$(status_ink)
echo "status ink before and after 両端指定 without a region: $before, $after"
[ "$after" -gt "$((before + 100))" ] || fail "両端指定 without a region said nothing"

# The colour window for T1, as the README's IR steps set it.
type_field 955 399 2000
type_field 907 399 1500
type_field 709 399 500

calculate() {
  click 191 668                        # "計算"
  for _ in $(seq 1 120); do
    shot
    read -r r g b <<<"$(convert "$work/shot.png" -crop 1x1+256+150 +repage \
      -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:)"
    if [ "$r" != "$g" ] || [ "$g" != "$b" ]; then break; fi
    sleep 0.5
  done
  [ "$r" != "$g" ] || [ "$g" != "$b" ] || fail "no colour map after 計算"
  sleep 0.5
}
calculate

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
click 628 441                          # "分割"
sleep 3
click 610 330                          # the "平均、標準偏差" tab
xdotool mousemove --window "$win" 700 800; sleep 0.5
shot; keep_shot empty
empty=$(ink 520 20 400 290)
warned=$(ink 2 520 400 30)
echo "with the built-in 計算 row: table ink $empty, status ink $warned"
[ "$warned" -ge 100 ] || fail "no word in the status line about the empty table"

# Wider bounds for T1: the upper limit, then the upper inner bound.
type_field 955 421 3000
type_field 907 421 2500
xdotool mousemove --window "$win" 700 800; sleep 0.5
shot; keep_shot filled
filled=$(ink 520 20 400 290)
echo "after 計算 0 - 0 ～ 2500 - 3000: table ink $filled"
[ "$filled" -gt "$((empty + 1000))" ] || fail "the statistics table did not fill when the bounds changed"

# The T2 sample next: its own ranges come back with the model.
click 123 574                          # "Analyze"
if wait_window "^Overwrite" >/dev/null; then answer_box "^Overwrite"; fi
answer_filled_dialog "$work/samples/knee_t2.img"
if wait_window "A Message from the Application" >/dev/null; then answer_box "A Message from the Application"; fi
click 185 574                          # "設定txt"
xdotool mousemove --window "$win" 200 590; sleep 0.3
xdotool mousemove --window "$win" 213 594; sleep 0.3; xdotool click 1   # "T2 - TE (ms)"
answer_filled_dialog "$work/samples/knee_t2_te.txt"
calculate
shot; keep_shot t2
# The femoral cartilage below the condyle (display rows 328-333): T2 25-60 ms
# spreads over the T2 ramp (20-80); in the T1 window (500-1500) it would be
# the bottom colour throughout.
total=0 bottom=0
while read -r hex; do
  total=$((total + 1))
  if [ $((16#${hex:0:2})) -lt 40 ] && [ $((16#${hex:2:2})) -lt 40 ]; then bottom=$((bottom + 1)); fi
done < <(convert "$work/shot.png" -crop 60x6+228+330 +repage -depth 8 txt:- | sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p')
echo "T2 cartilage after the T1 analysis: $bottom of $total pixels in the ramp's bottom colour"
[ "$total" -ge 300 ] || fail "could not read the T2 map"
[ $((bottom * 100)) -le $((total * 50)) ] || fail "the T2 map is drawn with the T1 range"
echo "1 passed, 0 failed"
