#!/usr/bin/env bash
# End to end with real X input: after a fit of the sample T2 series, press
# "Annotation", measure one segment on the image, press the copy area under
# the list and read the clipboard back with xclip. Needs a running X server
# (DISPLAY), xdotool and xclip.
set -euo pipefail

program=$1
make_samples=$2
work=$(mktemp -d)
source "$(dirname "$0")/common.sh"
trap 'stop_program; rm -rf "$work"' EXIT

"$make_samples" "$work/samples" >/dev/null
start_program
load_sample_and_calculate

click 449 531                          # "Annotation"
# 100 display pixels across at 0.25 mm (the 0.5 mm sample pixels of a
# 256-pixel series shown on the 512 grid): 25 mm.
click 101 101
click 201 101
shot
segment=$(count_colour 120 95 50 10 "#FFFF00")
[ "$segment" -ge 45 ] || fail "the measured segment is not drawn"
click 10 35                            # the copy area under one row

got=$(xclip -o -selection clipboard -t UTF8_STRING | od -An -c | tr -s ' ')
want=$(printf '1\t25\n' | od -An -c | tr -s ' ')
echo "clipboard: $got"
[ "$got" = "$want" ] || fail "clipboard holds '$got', expected '$want'"
echo "1 passed, 0 failed"
