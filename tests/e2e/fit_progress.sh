#!/usr/bin/env bash
# End to end with real X input: a long fit shows that it runs. After the
# sample T2 map, "オフセット" (the offset fit, the slowest of the noise models
# since the Rician fit runs in the simplex lanes) is picked in the "計算オプション" box and "計算"
# pressed again: until the new map shows, the status line is redrawn again
# and again with the share fitted ("計算中… N %"), while the old map stays
# painted on the canvas, and afterwards it gives the time taken. Needs a
# running X server (DISPLAY) and xdotool.
set -euo pipefail

program=$1
make_samples=$2
work=$(mktemp -d)
source "$(dirname "$0")/common.sh"
trap 'stop_program; rm -rf "$work"' EXIT

"$make_samples" "$work/samples" >/dev/null
start_program
load_sample_and_calculate

# The status line under the canvas, and a 60 x 60 block of background in the
# map's corner (red in the plain map, the scatter of the offset fit after).
status() { convert "$work/shot.png" -crop 380x36+4+516 +repage txt:- | md5sum | cut -d' ' -f1; }
background_red() { convert "$work/shot.png" -crop 60x60+10+10 +repage txt:- | grep -ci "#FF0000" || true; }
shot
plain_red=$(background_red)
done_status=$(status)

pick 685 647 1                             # "ノイズ": "なし" -> "オフセット"
no_message "the noise menu"
shot
picked_status=$(status)                   # what the next "計算" will use
click 191 668                              # "計算"
declare -A seen=()
old_map_shown=0
finished=0
for _ in $(seq 1 600); do
  shot
  if [ "$(background_red)" -lt $((plain_red * 4 / 5)) ]; then finished=1; break; fi
  # Still fitting: the old map is on the canvas, the status line moves on.
  [ "$(background_red)" -ge $((plain_red * 9 / 10)) ] && old_map_shown=$((old_map_shown + 1))
  seen[$(status)]=1
  sleep 0.2
done
no_message "計算"
[ "$finished" = 1 ] || fail "the offset map did not come"
unset "seen[$done_status]" "seen[$picked_status]"
echo "status lines seen while fitting: ${#seen[@]}, shots with the old map painted: $old_map_shown"
[ "${#seen[@]}" -ge 3 ] || fail "the status line was not redrawn while the fit ran (${#seen[@]} different texts)"
[ "$old_map_shown" -ge 3 ] || fail "the canvas did not keep its map while the fit ran"
[ "$(status)" != "$done_status" ] || fail "the status line after the fit is the old one"

stop_program
pid=
echo "1 passed, 0 failed"
