#!/usr/bin/env bash
# End to end with real X input: load the sample T2 series and a 3D map file
# whose label plane is a ring over the cartilage, drag the series with the
# right button and turn it with three wheel notches, save the movement as a
# record, and apply it with "決定". Needs a running X server (DISPLAY),
# xdotool, ImageMagick and python3.
set -euo pipefail

program=$1
make_samples=$2
work=$(mktemp -d)
source "$(dirname "$0")/common.sh"
trap 'stop_program; rm -rf "$work"' EXIT

"$make_samples" "$work/samples" >/dev/null
# A 3D map file: zero planes and a label plane with a ring of labels 1..3.
python3 - "$work/knee.3d" <<'PY'
import math, struct, sys
data = bytearray(19398728)
base = 18874368
for y in range(512):
    for x in range(512):
        r = math.hypot(x - 256, y - 200)
        if 122 <= r <= 134 and y > 200:
            label = 1 + min(2, int((x - 120) / 90))
            struct.pack_into('<H', data, base + 2 * (y * 512 + x), label)
open(sys.argv[1], 'wb').write(data)
PY

start_program
# Room for the lower tabs without scrolling.
xdotool windowsize "$win" 1000 900; sleep 0.5

# Pixels of the canvas tinted by the labels (red and green equal, blue lower).
tinted() {
  shot
  convert "$work/shot.png" -crop 512x512+2+2 +repage -fx '(r-b>0.2 && abs(r-g)<0.01) ? 1 : 0' \
    -format '%[fx:round(mean*w*h)]' info:
}
# With SHOTS_DIR set, screenshots are kept there for a look.
keep_shot() { if [ -n "${SHOTS_DIR:-}" ]; then cp "$work/shot.png" "$SHOTS_DIR/move_rotate_$1.png"; fi; }
canvas_sum() { shot; convert "$work/shot.png" -crop 512x512+2+2 +repage txt:- | md5sum; }

click 123 574                          # "Analyze"
answer_dialog "$work/samples/knee_t2.img"
if wait_window "A Message from the Application" >/dev/null; then answer_box "A Message from the Application"; fi
original=$(canvas_sum)

click 710 672                          # the "移動回転" tab
click 580 692                          # "対象3Dマスク読込"
answer_dialog "$work/knee.3d"
ring=$(tinted)
echo "tinted pixels after the load: $ring"
[ "$ring" -ge 1000 ] || fail "the label plane is not shown over the image"

# Right-drag 10 right and 5 up, then three wheel notches forward.
xdotool mousemove --window "$win" 300 300; sleep 0.2
xdotool mousedown 3; sleep 0.2
xdotool mousemove --window "$win" 305 297; sleep 0.2
xdotool mousemove --window "$win" 310 295; sleep 0.2
xdotool mouseup 3; sleep 0.3
for _ in 1 2 3; do xdotool click 4; sleep 0.2; done
moved=$(canvas_sum)
keep_shot preview
[ "$moved" != "$original" ] || fail "the preview did not move"

click 575 715                          # "保存"
answer_dialog "$work/shift" "^Save"
[ -f "$work/shift.vk2sr" ] || fail "no record written"
mapfile -t rec <"$work/shift.vk2sr"
echo "record: ${rec[*]}"
[ "${#rec[@]}" -eq 9 ] || fail "the record has ${#rec[@]} lines"
[ "${rec[0]} ${rec[1]} ${rec[2]} ${rec[3]} ${rec[8]}" = "255 255 10 -5 3" ] || fail "unexpected record"

click 823 692                          # "決定"
answer_box "Overwrite data"            # Yes is the default button
sleep 1
left=$(tinted)
applied=$(canvas_sum)
echo "tinted pixels after 決定: $left"
[ "$left" -eq 0 ] || fail "the preview is still shown after 決定"
[ "$applied" != "$original" ] || fail "the image did not change"
keep_shot applied
echo "1 passed, 0 failed"
