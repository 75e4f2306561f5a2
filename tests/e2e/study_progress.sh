#!/usr/bin/env bash
# End to end with real X input: "DICOM" on a study of some 4,000 files (hard
# links to make-samples' knee study in many folders). While the headers are
# read, the progress window is drawn whole: a screenshot of the screen shows
# its text, its bar and its Cancel button. A click on Cancel stops the reading
# at once: the window goes, no chooser or message follows even after the time
# the whole listing takes, and the program is still usable (a one-slice DICOM
# folder loads: its size shows in the status line). Needs a running X server (DISPLAY), xdotool and ImageMagick.
set -euo pipefail

program=$1
make_samples=$2
fit_tool=$(dirname "$make_samples")/vesk2d-fit
work=$(mktemp -d)
source "$(dirname "$0")/common.sh"
trap 'stop_program; rm -rf "$work"' EXIT

# Dark pixels in a box of the screen shot.
screen_ink() { convert "$work/screen.png" -crop "$3x$4+$1+$2" +repage -colorspace gray -threshold 50% txt:- | grep -c "#000000" || true; }
# Pixels of the bar's colour (blue) in a box of the screen shot.
screen_blue() { convert "$work/screen.png" -crop "$3x$4+$1+$2" +repage txt:- | grep -ci "#0000FF" || true; }

"$make_samples" "$work/samples" >/dev/null
study="$work/samples/knee_study"
big="$work/big"
mkdir -p "$big"
copies=100
for i in $(seq 1 $copies); do cp -al "$study" "$big/C$i"; done
# How long the whole listing takes here; more copies until it takes a while,
# so that Cancel falls in the middle of it.
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
list_ms() {
  local t0
  t0=$(now_ms); "$fit_tool" --dicom "$big" --list >/dev/null; echo $(( $(now_ms) - t0 ))
}
listing=$(list_ms)
while [ "$listing" -lt 6000 ] && [ $copies -lt 800 ]; do
  for i in $(seq $((copies + 1)) $((copies * 2))); do cp -al "$study" "$big/C$i"; done
  copies=$((copies * 2))
  listing=$(list_ms)
done
files=$(find "$big" -type f | wc -l)
echo "study of $files files; the whole listing takes $listing ms"

start_program
xdotool windowsize "$win" 1000 900; sleep 0.5
title_before=$(xdotool getwindowname "$win")

click 64 574                           # "DICOM"
dlg=$(wait_window "^Open DICOM Dir") || fail "no directory dialog"
xdotool windowfocus "$dlg"; sleep 0.2
eval "$(xdotool getwindowgeometry --shell "$dlg")"
xdotool mousemove --window "$dlg" $((WIDTH / 2)) $((HEIGHT - 52)) click 1; sleep 0.2
xdotool key End shift+Home
xdotool type --delay 5 "$big"
xdotool key Return; sleep 0.3
xdotool mousemove --window "$dlg" $((WIDTH - 52)) $((HEIGHT - 20)) click 1   # "OK"
t_open=$(now_ms)

progress=$(wait_window "^Reading$") || fail "no progress window while the study is read"
sleep 1
import -window root "$work/screen.png"
eval "$(xdotool getwindowgeometry --shell "$progress")"
echo "progress window at $X,$Y, $WIDTH x $HEIGHT"
[ "$HEIGHT" -ge 60 ] || fail "the progress window is only $HEIGHT pixels high"
label=$(screen_ink "$((X + 4))" "$((Y + 2))" "$((WIDTH - 8))" 22)
bar=$(screen_blue "$((X + 4))" "$((Y + 22))" "$((WIDTH - 8))" "$((HEIGHT - 54))")
bar_ink=$(screen_ink "$((X + 4))" "$((Y + 22))" "$((WIDTH - 8))" "$((HEIGHT - 54))")
button=$(screen_ink "$((X + WIDTH / 2 - 40))" "$((Y + HEIGHT - 32))" 80 30)
echo "ink: label $label, bar $bar_ink (blue $bar), Cancel $button"
[ "$label" -ge 20 ] || fail "the progress window shows no text"
[ "$((bar + bar_ink))" -ge 20 ] || fail "the progress window shows no bar"
[ "$button" -ge 15 ] || fail "the progress window shows no Cancel button"

# Cancel, where it is drawn.
xdotool mousemove "$((X + WIDTH / 2))" "$((Y + HEIGHT - 17))"; sleep 0.2; xdotool click 1
t_click=$(now_ms)
gone=""
for _ in $(seq 1 30); do
  if ! xdotool search --onlyvisible --name "^Reading$" >/dev/null 2>&1; then gone=yes; break; fi
  sleep 0.1
done
t_gone=$(now_ms)
[ -n "$gone" ] || fail "the progress window is still up 3 s after Cancel"
echo "Cancel clicked $((t_click - t_open)) ms into the listing; the window went $((t_gone - t_click)) ms later"

# Had the reading gone on, the chooser would come up once the listing ends.
sleep $((listing / 1000 + 2))
if xdotool search --onlyvisible --name "Choose DICOM Slice" >/dev/null 2>&1; then fail "the reading went on after Cancel"; fi
no_message "Cancel in the progress window"
[ "$(xdotool getwindowname "$win")" = "$title_before" ] || fail "Cancel changed the title"

# Still usable: a one-slice folder loads.
click 64 574                           # "DICOM"
dlg=$(wait_window "^Open DICOM Dir") || fail "no directory dialog after Cancel"
xdotool windowfocus "$dlg"; sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$dlg")"
xdotool mousemove --window "$dlg" $((WIDTH / 2)) $((HEIGHT - 52)) click 1; sleep 0.2
xdotool key End shift+Home
xdotool type --delay 5 "$work/samples/knee_t2_dicom"
xdotool key Return; sleep 0.3
xdotool mousemove --window "$dlg" $((WIDTH - 52)) $((HEIGHT - 20)) click 1   # "OK"
# Loaded: the status line under the canvas shows its size ("256x256x8").
status=0
for _ in $(seq 1 60); do
  shot
  status=$(convert "$work/shot.png" -crop 400x30+2+520 +repage -colorspace gray -threshold 50% txt:- | grep -c "#000000" || true)
  [ "$status" -ge 30 ] && break
  sleep 0.5
done
echo "status ink after the one-slice folder: $status; title: $(xdotool getwindowname "$win")"
[ "$status" -ge 30 ] || fail "the one-slice folder did not load after Cancel"
no_message "the one-slice folder after Cancel"
echo "1 passed, 0 failed"
