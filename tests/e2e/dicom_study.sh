#!/usr/bin/env bash
# End to end with real X input: "DICOM" on make-samples' knee study (a
# localiser and a T2 series of 5 slices x 8 echoes in nested folders), the
# folder typed into the directory dialog, then in the chooser the localiser
# clicked, the T2 series clicked and its slice 2 clicked, OK: the title names
# the folder, the series and the slice, the status line and the parameter
# table show the 8 images (TE 10 ... 80 in columns 1-8) and the canvas the
# image. Then "DICOM" again, another slice clicked and Cancel: title, table,
# status and canvas stay as they were. Needs a running X server (DISPLAY),
# xdotool.
set -euo pipefail

program=$1
make_samples=$2
work=$(mktemp -d)
source "$(dirname "$0")/common.sh"
trap 'stop_program; rm -rf "$work"' EXIT

# Dark pixels in a window-relative box of the last shot.
ink() { convert "$work/shot.png" -crop "$3x$4+$1+$2" +repage -colorspace gray -threshold 50% txt:- | grep -c "#000000" || true; }
# The window-relative box of the last shot as a checksum.
box_sum() { convert "$work/shot.png" -crop "$3x$4+$1+$2" +repage rgb:- | md5sum | cut -d' ' -f1; }

# The directory dialog: the path replaces the one in its "Directory:" field
# (Return there only opens the folder in the tree), then "OK".
answer_directory() {
  local dlg
  dlg=$(wait_window "^Open DICOM Dir") || fail "no directory dialog"
  xdotool windowfocus "$dlg"; sleep 0.2
  eval "$(xdotool getwindowgeometry --shell "$dlg")"
  if [ -n "$1" ]; then
    xdotool mousemove --window "$dlg" $((WIDTH / 2)) $((HEIGHT - 52)) click 1; sleep 0.2
    xdotool key End shift+Home
    xdotool type --delay 5 "$1"
    xdotool key Return; sleep 0.5
  fi
  xdotool mousemove --window "$dlg" $((WIDTH - 52)) $((HEIGHT - 20)) click 1   # "OK"
  sleep 0.5
}

# Clicks at a point of the chooser box.
click_chooser() { xdotool mousemove --window "$chooser" "$1" "$2"; sleep 0.2; xdotool click 1; sleep 0.4; }

# Rows of the chooser's lists (17 pixels each) and its buttons.
series_row() { echo 100 $((45 + 17 * $1)); }
slice_row() { echo 100 $((224 + 17 * $1)); }
OK_BUTTON="543 391"
CANCEL_BUTTON="597 391"

# Table columns 1-16 of the parameter row, 30 pixels each from x = 33.
table_columns_with_ink() {
  local c n=""
  for c in $(seq 0 15); do
    [ "$(ink $((34 + 30 * c)) 638 28 16)" -gt 5 ] && n="$n $((c + 1))"
  done
  echo "${n# }"
}

"$make_samples" "$work/samples" >/dev/null
study="$work/samples/knee_study"
start_program
xdotool windowsize "$win" 1000 900; sleep 0.5

click 64 574                           # "DICOM"
answer_directory "$study"
chooser=$(wait_window "Choose DICOM Slice") || fail "no chooser after the study was read"
click_chooser $(series_row 0)          # the localiser: one slice
click_chooser $(series_row 1)          # "シリーズ 5  T2 MSME sag": its 5 slices
click_chooser $(slice_row 1)           # slice 2 at -3 mm
click_chooser $OK_BUTTON
expected="$study  シリーズ 5 (T2 MSME sag)  スライス 2/5 (-3 mm)"
# The slice loads within a few seconds, longer on a busy machine.
for _ in $(seq 1 100); do
  [ "$(xdotool getwindowname "$win")" = "$expected" ] && break
  sleep 0.1
done
sleep 0.5
no_message "OK in the chooser"

title=$(xdotool getwindowname "$win")
echo "title: $title"
[ "$title" = "$expected" ] || fail "the title is not '$expected'"
shot
status=$(ink 2 520 400 30)
columns=$(table_columns_with_ink)
header=$(ink 3 638 28 16)
echo "status ink $status; table columns with values: $columns; row header ink $header"
[ "$status" -ge 30 ] || fail "no status text after the load"
[ "$columns" = "1 2 3 4 5 6 7 8" ] || fail "the table does not hold the 8 echo times in columns 1-8"
[ "$header" -gt 5 ] || fail "no row header (TE) in the parameter table"
read -r r g b <<<"$(convert "$work/shot.png" -crop 1x1+258+206 +repage \
  -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:)"
[ "$r" -gt 100 ] || fail "the canvas does not show the slice's image"
canvas=$(box_sum 2 2 512 512)
table=$(box_sum 2 616 512 40)
statusbox=$(box_sum 2 520 400 30)

# Again, another slice chosen, then Cancel: nothing changes.
click 64 574                           # "DICOM"
if wait_window "Overwrite" >/dev/null; then answer_box "Overwrite"; fi
answer_directory ""                    # the dialog starts in the study folder
chooser=$(wait_window "Choose DICOM Slice") || fail "no chooser the second time"
click_chooser $(slice_row 4)           # slice 5
click_chooser $CANCEL_BUTTON
sleep 1
no_message "Cancel in the chooser"
[ "$(xdotool getwindowname "$win")" = "$expected" ] || fail "Cancel changed the title: $(xdotool getwindowname "$win")"
shot
[ "$(box_sum 2 2 512 512)" = "$canvas" ] || fail "Cancel changed the canvas"
[ "$(box_sum 2 616 512 40)" = "$table" ] || fail "Cancel changed the parameter table"
[ "$(box_sum 2 520 400 30)" = "$statusbox" ] || fail "Cancel changed the status line"
echo "Cancel: title, canvas, table and status unchanged"
echo "1 passed, 0 failed"
