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
  # The reader reminds the user to read the parameter list: dismiss it.
  if wait_window "A Message from the Application" >/dev/null; then answer_box "A Message from the Application"; fi
  click 185 574                          # "設定txt"
  xdotool mousemove --window "$win" 200 590; sleep 0.3
  xdotool mousemove --window "$win" 213 594; sleep 0.3; xdotool click 1   # "T2 - TE (ms)"
  answer_dialog "$work/samples/knee_t2_te.txt"
  click 191 668                          # "計算"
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
