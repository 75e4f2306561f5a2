#!/usr/bin/env bash
# End to end with real X input: the sample T2 map, then "Rician" picked in the
# "計算オプション" box and "計算" again. The curve plot of a deep-cartilage
# pixel names the Rician fit, the map's noise background (a uniform red in the
# plain map, where the fits run to the top of the range) turns into the
# scatter of the Rician fit, and the choice is in the settings file once the
# program has ended. Needs a running X server (DISPLAY) and xdotool.
set -euo pipefail

program=$1
make_samples=$2
work=$(mktemp -d)
source "$(dirname "$0")/common.sh"
trap 'stop_program; rm -rf "$work"' EXIT

"$make_samples" "$work/samples" >/dev/null
start_program
load_sample_and_calculate

# Red pixels of a 60 x 60 block of background in the map's corner.
background_red() { convert "$work/shot.png" -crop 60x60+10+10 +repage txt:- | grep -ci "#FF0000" || true; }
plain_red=$(background_red)

# Deep cartilage next to the bone, below the femoral condyle.
read -r px py <<<"$(condyle 90 125.5)"
point() { xdotool mousemove --window "$win" $((px - 5)) $((py - 5)); sleep 0.3
          xdotool mousemove --window "$win" "$px" "$py"; sleep 1; shot; }
formula() { convert "$work/shot.png" -crop 170x16+827+41 +repage txt:- | md5sum; }
point
plain=$(formula)

pick 685 647 2                             # "ノイズ": "なし" -> "Rician"
no_message "the noise menu"
point
[ "$plain" != "$(formula)" ] || fail "the plot's formula did not change to the Rician fit"

click 191 668                              # "計算"
for _ in $(seq 1 120); do
  shot
  [ "$(background_red)" -lt $((plain_red * 4 / 5)) ] && break
  sleep 0.5
done
no_message "計算"
rician_red=$(background_red)
echo "background: $plain_red red pixels in the plain map, $rician_red with Rician"
[ "$rician_red" -lt $((plain_red * 4 / 5)) ] || fail "the map did not change to the Rician fit"
point
blue=$(count_colour 563 19 250 252 "#0000FF")
[ "$blue" -ge 100 ] || fail "no fitted curve on the plot"

stop_program
pid=
grep -q "^fitnoise=2" "$work/home/vesk.ini" || fail "the settings file does not keep the noise model"
echo "1 passed, 0 failed"
