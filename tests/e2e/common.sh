# Helpers shared by the end-to-end checks: start the program in a fresh home,
# find windows, click, answer file dialogs and take screenshots. The caller
# sets `program` and `work` and calls start_program; needs DISPLAY and xdotool.

fail() { echo "FAIL: $*"; cat "$work/log"; exit 1; }

start_program() {
  mkdir -p "$work/home"
  HOME="$work/home" "$program" >"$work/log" 2>&1 &
  pid=$!
  win=$(wait_window "Vesk2D") || fail "main window did not appear"
  sleep 1
}

stop_program() {
  if [ -n "${pid:-}" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
}

# Waits for a visible window whose name matches; prints its id.
wait_window() {
  for _ in $(seq 1 100); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.1
  done
  return 1
}

# Window-relative click (button 1 unless given).
click() { xdotool mousemove --window "$win" "$1" "$2"; sleep 0.2; xdotool click "${3:-1}"; sleep 0.3; }

# Types a path into the file name field of the file dialog titled $2 ("Open"
# unless given) and accepts it.
answer_dialog() {
  local title=${2:-^Open} dlg
  dlg=$(wait_window "$title") || fail "no file dialog $title"
  xdotool windowfocus "$dlg"
  sleep 0.2
  eval "$(xdotool getwindowgeometry --shell "$dlg")"
  # The file name field sits two rows above the bottom edge of the dialog.
  xdotool mousemove --window "$dlg" $((WIDTH / 2)) $((HEIGHT - 52)) click 1
  sleep 0.2
  xdotool type --delay 5 "$1"
  xdotool key Return
  for _ in $(seq 1 100); do
    xdotool search --onlyvisible --name "$title" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "file dialog did not close"
}

# Accepts (Return) the message or question box with the given caption.
answer_box() {
  local box
  box=$(wait_window "$1") || fail "no box $1"
  xdotool windowfocus "$box"; sleep 0.2; xdotool key Return; sleep 0.5
}

shot() { import -window "$win" "$work/shot.png"; }

# Counts pixels of one colour (#rrggbb) in a window-relative box of a shot.
count_colour() {
  convert "$work/shot.png" -crop "$3x$4+$1+$2" +repage txt:- | grep -ci "$5" || true
}

# The sample T2 series and its echo times, then "計算" until the map shows.
load_sample_and_calculate() {
  click 123 574                          # "Analyze"
  answer_dialog "$work/samples/knee_t2.img"
  dismiss_message                        # the reader's reminder to read the parameter list
  click 185 574                          # "設定txt"
  xdotool mousemove --window "$win" 200 590; sleep 0.3
  xdotool mousemove --window "$win" 213 594; sleep 0.3; xdotool click 1   # "T2 - TE (ms)"
  answer_dialog "$work/samples/knee_t2_te.txt"
  click 191 668                          # "計算"
  wait_for_map
}

# Dismisses the message box when one comes up.
dismiss_message() {
  if wait_window "A Message from the Application" >/dev/null; then answer_box "A Message from the Application"; fi
}

# Shoots until the femur turns from grey to a colour (the map is shown); the
# last shot stays in $work/shot.png.
wait_for_map() {
  local r g b
  for _ in $(seq 1 120); do
    shot
    read -r r g b <<<"$(convert "$work/shot.png" -crop 1x1+256+150 +repage \
      -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:)"
    if [ "$r" != "$g" ] || [ "$g" != "$b" ]; then return 0; fi
    sleep 0.5
  done
  fail "no colour map after 計算"
}

# Fails when a message box is up; $1 names the step that put it there.
no_message() {
  if xdotool search --onlyvisible --name "A Message from the Application" >/dev/null 2>&1; then
    fail "$1 stopped with a message"
  fi
}

# Window position of the point at `angle` degrees (0 to the right, 90 straight
# down) and radius r around the femoral condyle: centre (256, 204.8) on the
# display grid, which the canvas shows 2 pixels in from the window's corner.
condyle() { awk -v a="$1" -v r="$2" 'BEGIN { t = a * atan2(0, -1) / 180;
  printf "%d %d\n", int(256 + r * cos(t) + 0.5) + 2, int(204.8 + r * sin(t) + 0.5) + 2 }'; }

# Picks the entry `rows` below the shown one of the option menu at (x, y):
# its list opens with the shown entry under the pointer, 15 pixels a row.
pick() { click "$1" "$2"; sleep 0.2; click "$1" $(($2 + 15 * $3)); }

# On the sample knee's map: "領域設定" and an outline around the femoral
# cartilage (out along the joint surface, back along the bone, the last vertex
# clicked again to close it), "両端指定" with "2領域(3本)" (the initial choice)
# and its three cuts, each from the bone side out, then 3 layers and 5
# divisions in both regions and "分割".
divide_sample_knee() {
  local vertices=() a v
  click 641 353                          # "領域設定"
  for a in $(seq 12 12 168); do vertices+=("$(condyle "$a" 143)"); done
  for a in $(seq 168 -12 12); do vertices+=("$(condyle "$a" 116)"); done
  for v in "${vertices[@]}"; do click $v; done
  click ${vertices[-1]}
  sleep 0.5
  click 642 377                          # "両端指定"
  for a in 33 90 147; do
    click $(condyle "$a" 108)
    click $(condyle "$a" 152)
  done
  no_message "a cut"
  pick 671 441 1                         # region 1: "2層" -> "3層"
  pick 729 441 1                         # region 2
  pick 678 462 3                         # region 1: "2分割" -> "5分割"
  pick 736 462 3                         # region 2
  click 628 441                          # "分割"
  sleep 3                                # the cell numbers go after two seconds
  no_message "分割"
}
