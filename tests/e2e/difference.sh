#!/usr/bin/env bash
# End to end with real X input: on the sample knee, "計算", the femoral
# cartilage outlined, cut and "分割"; the analysis state and the displayed map
# saved through the save dialogs, then loaded back on the "差分" tab as B with
# "マスク/マップ読込". An analysis compared with its own files shows B equal
# to A and a difference at or next to zero (black in the initial "+R/-B"), no
# message. Needs a running X server (DISPLAY), xdotool and ImageMagick.
set -euo pipefail

program=$1
make_samples=$2
work=$(mktemp -d)
source "$(dirname "$0")/common.sh"
trap 'stop_program; rm -rf "$work"' EXIT

# With SHOTS_DIR set, screenshots are kept there for a look.
keep_shot() { if [ -n "${SHOTS_DIR:-}" ]; then cp "$work/shot.png" "$SHOTS_DIR/difference_$1.png"; fi; }
no_message() {
  if xdotool search --onlyvisible --name "A Message from the Application" >/dev/null 2>&1; then
    shot; keep_shot message; fail "$1 stopped with a message"
  fi
}

# Like answer_dialog, but first clears the file name field, which the open
# dialogs fill with the file chosen last.
answer_filled_dialog() {
  local dlg
  dlg=$(wait_window "$2") || fail "no file dialog $2"
  xdotool windowfocus "$dlg"
  sleep 0.2
  eval "$(xdotool getwindowgeometry --shell "$dlg")"
  xdotool mousemove --window "$dlg" $((WIDTH / 2)) $((HEIGHT - 52)) click 1
  sleep 0.2
  xdotool key End shift+Home Delete
  sleep 0.2
  xdotool type --delay 5 "$1"
  sleep 0.2
  shot_root "dialog_$3"
  xdotool key Return
  for _ in $(seq 1 100); do
    xdotool search --onlyvisible --name "$2" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "file dialog $2 did not close"
}
shot_root() { if [ -n "${SHOTS_DIR:-}" ]; then import -window root "$SHOTS_DIR/difference_$1.png"; fi; }

"$make_samples" "$work/samples" >/dev/null
start_program
# Room for the lower tabs without scrolling.
xdotool windowsize "$win" 1000 900; sleep 0.5

load_sample_and_calculate
sleep 0.5

# "領域設定" and the outline, "両端指定" with three cuts, "分割" with 3 layers
# and 5 divisions in both regions.
divide_sample_knee

# "結果出力": the analysis state, then the map as displayed.
click 651 692                          # "分割マスク保存"
answer_dialog "$work/own_mask" "^Save mask"
if wait_window "Overwrite" >/dev/null; then answer_box "Overwrite"; fi
click 737 692                          # "map保存"
sleep 0.3
click 760 713                          # "現在のmapを保存"
answer_dialog "$work/own_map" "^Save Map"
if wait_window "Overwrite" >/dev/null; then answer_box "Overwrite"; fi
no_message "saving"
mask=$(ls "$work"/own_mask* 2>/dev/null | head -1)
map=$(ls "$work"/own_map* 2>/dev/null | head -1)
[ -n "$mask" ] || fail "no analysis file written"
[ -n "$map" ] || fail "no map file written"
echo "saved: $(basename "$mask") $(stat -c %s "$mask") bytes, $(basename "$map") $(stat -c %s "$map") bytes"
[ "$(stat -c %s "$map")" -eq 1048576 ] || fail "the map file is not 512x512 float32"

click 716 330                          # the "差分" tab
shot; keep_shot tab
click 572 217                          # "マスク/マップ読込"
answer_filled_dialog "$mask" "^Open mask" mask
answer_filled_dialog "$map" "^Open map" map
sleep 1
no_message "マスク/マップ読込"
shot; keep_shot loaded

# The canvas shows A, B and A-B as strips 300 wide and 50 deep, 50 pixels in
# from its left edge at heights 12, 74 and 136; the canvas sits at (520, 6).
strip() { convert "$work/shot.png" -crop "296x46+572+$1" +repage "$work/$2.png"; }
# Pixels of a strip in none of the given colours.
others() { convert "$work/$1.png" txt:- | grep -o "#[0-9A-F]\{6\}" | grep -vc "$2" || true; }
strip 20 a; strip 82 b; strip 144 d
colours=$(convert "$work/a.png" -unique-colors txt:- | grep -c "#" || true)
mapped=$(others a "#000000\|#00FF00")
unlike=$(compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1 || true)
faint=$(others d "#000000\|#00FF00")
echo "strip A: $colours colours, $mapped map pixels; B differs from A in $unlike pixels;" \
  "A-B with 最小値 0: $faint pixels neither black nor line colour"
[ "$mapped" -ge 8000 ] && [ "$colours" -ge 8 ] || fail "strip A does not show the map"
[ "$unlike" = "0" ] || fail "strip B is not the same as strip A"

# A-B: black, or at most a faint blue where the single-precision map file
# differs from the map in memory; nothing a real difference would show.
near=$(convert "$work/d.png" txt:- | grep -o "#[0-9A-F]\{6\}" | grep -c "#0000\(0[0-9A-F]\)" || true)
other=$(others d "#0000[0][0-9A-F]\|#00FF00")
echo "A-B: $near black or faint blue, $other other than that or the line colour"
[ "$near" -ge 8000 ] || fail "the difference strip is not black"
[ "$other" -eq 0 ] || fail "the difference strip shows a difference"

# "原画像に差分結果を返す", reachable beside the other two buttons with B's
# long paths loaded: the cells on the main canvas turn to the difference's
# colours (black here, as A equals B).
xdotool mousemove --window "$win" 700 800; sleep 0.3
shot; cp "$work/shot.png" "$work/before_apply.png"
click 738 217
xdotool mousemove --window "$win" 700 800; sleep 0.3
shot; keep_shot applied
convert "$work/before_apply.png" -crop 260x90+126+262 +repage "$work/c0.png"
convert "$work/shot.png" -crop 260x90+126+262 +repage "$work/c1.png"
painted=$(compare -metric AE "$work/c0.png" "$work/c1.png" null: 2>&1 || true)
echo "原画像に差分結果を返す changed $painted pixels of the cartilage"
[ "${painted%%.*}" -ge 2000 ] || fail "原画像に差分結果を返す painted nothing on the main canvas"

# "領域設定" again: the comparison of the old region goes at once.
click 641 353
if wait_window "^Overwrite" >/dev/null; then answer_box "^Overwrite"; fi
sleep 0.5
shot; keep_shot new_region
strip 20 a
left=$(others a "#000000")
echo "after 領域設定: $left strip A pixels other than black"
[ "$left" -eq 0 ] || fail "the difference canvas kept the old strips after 領域設定"
echo "1 passed, 0 failed"
