#!/usr/bin/env bash
# End to end with real X input: make-samples' knee study, its T2 series'
# slice 3 chosen in the DICOM chooser and "計算"; then "ラベル読込" with the
# sample label volume typed into the file dialog, the labels left at 2
# (femoral cartilage) and 1 (femur), "ラベルから領域": the outline and cuts of
# the femoral plate are drawn without a message; then "分割": the cells show
# over the map with their lines. Then slice 4 chosen and "計算", and
# "ラベルから領域" again without loading the labels anew: the label volume
# stayed. Needs a running X server (DISPLAY), xdotool and ImageMagick.
set -euo pipefail

program=$1
make_samples=$2
work=$(mktemp -d)
source "$(dirname "$0")/common.sh"
trap 'stop_program; rm -rf "$work"' EXIT

# The directory dialog: the path replaces the one in its "Directory:" field,
# then "OK".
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
click_chooser() { xdotool mousemove --window "$chooser" "$1" "$2"; sleep 0.2; xdotool click 1; sleep 0.4; }
series_row() { echo 100 $((45 + 17 * $1)); }
slice_row() { echo 100 $((224 + 17 * $1)); }
OK_BUTTON="543 391"

# Slice k (0-based) of the T2 series through "DICOM" and the chooser, then "計算".
load_slice() {
  click 64 574                          # "DICOM"
  if wait_window "Overwrite" >/dev/null; then answer_box "Overwrite"; fi
  answer_directory "$1"
  chooser=$(wait_window "Choose DICOM Slice") || fail "no chooser"
  click_chooser $(series_row 1)         # the T2 series
  click_chooser $(slice_row "$2")
  click_chooser $OK_BUTTON
  sleep 1
  no_message "loading slice $(($2 + 1))"
  click 191 668                         # "計算"
  wait_for_map
}

# Shoots until the cuts show (the outline and cuts are entered click by
# click, each with its redraw); the last shot stays in $work/shot.png.
wait_for_cuts() {
  for _ in $(seq 1 120); do
    shot
    [ "$(canvas_colour "#FF0000")" -ge 20 ] && return 0
    sleep 0.5
  done
}

# Pixels of one colour on the canvas: the outline is drawn green, finished
# cuts red, cell lines green.
canvas_colour() { convert "$work/shot.png" -crop 512x512+2+2 +repage txt:- | grep -ci "$1" || true; }

LABEL_LOAD="645 497"
LABEL_REGION="842 497"
DIVIDE="629 441"

"$make_samples" "$work/samples" >/dev/null
start_program
xdotool windowsize "$win" 1000 900; sleep 0.5

load_slice "$work/samples/knee_study" 2
shot
[ "$(canvas_colour "#00FF00")" -lt 50 ] || fail "the map alone already shows the outline colour"

click $LABEL_LOAD                       # "ラベル読込"
answer_dialog "$work/samples/knee_study_labels.nii.gz" "^Open label volume"
no_message "ラベル読込"
click $LABEL_REGION                     # "ラベルから領域"
wait_for_cuts
no_message "ラベルから領域"
outline=$(canvas_colour "#00FF00")
cuts=$(canvas_colour "#FF0000")
echo "ラベルから領域: $outline pixels in the outline colour, $cuts in the cut colour"
[ "$outline" -ge 400 ] || fail "no outline drawn"
[ "$cuts" -ge 20 ] || fail "no cuts drawn"

click $DIVIDE                           # "分割"
sleep 3                                 # the cell numbers go after two seconds
no_message "分割"
shot
green=$(canvas_colour "#00FF00")
echo "分割: $green pixels in the cell-line colour"
[ "$green" -ge 300 ] || fail "no cell lines after 分割"

# Another slice keeps the label volume.
load_slice "" 3
click $LABEL_REGION
wait_for_cuts
no_message "ラベルから領域 on slice 4"
outline=$(canvas_colour "#00FF00")
echo "ラベルから領域 on slice 4: $outline pixels in the outline colour"
[ "$outline" -ge 400 ] || fail "no outline on the next slice"
echo "1 passed, 0 failed"
