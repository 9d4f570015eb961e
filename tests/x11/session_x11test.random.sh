#!/usr/bin/env bash
# A long session of commands in a random (but seeded, so repeatable) order,
# as a user trying things would give them: every shortcut of the Edit and
# Seem menus in any state, Ctrl+Y and Ctrl+S that must do nothing, Tab
# around the fields, odd texts typed into them, buttons pressed, textures of
# odd and even size opened, Save As, the about box opened and closed by its
# close box, message boxes answered. The program must survive all of it,
# save pictures of the texture's size, and end by the close box with the
# seventeen-line settings file.
# Usage: session_x11test.random.sh KELVANE CLOSE_REQUEST ODD.bmp EVEN.bmp ARTIFACTS [STEPS [SEED]]
set -euo pipefail
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
kelvane=$1 close_request=$2 odd=$3 even=$4 artifacts=$5 steps=${6:-120} seed=${7:-1}

source "$(dirname "$0")/session_x11test.common.sh"
cp "$odd" "$textures/odd.bmp"
cp "$even" "$textures/even.bmp"
RANDOM=$seed

texts=("0" "-3" "2.5" "abc" "1e9" "999" "." "7" "" "12x" "-0" "4")
size="" clip=""  # the texture's size, and that of the picture last copied
saves=0

# Answers any message box (it carries the caption "Kelvane" too) with Enter.
answer_messages() {
  local id
  for id in $(xdotool search --onlyvisible --name '^Kelvane$' 2>/dev/null); do
    [ "$id" = "$main" ] && continue
    [ "$(xdotool getwindowname "$id")" = "Kelvane" ] || continue
    shot message
    xdotool windowfocus --sync "$id"
    xdotool key Return
    sleep 0.3
  done
}

# Clicks at a place given in twips from the top left of the client area,
# which starts below the menu bar (15 twips a pixel).
click_at() {
  xdotool mousemove --window "$main" $(($1 / 15)) $((menu + $2 / 15)) click "${3:-1}"
}

# Clicks the middle of the display, at (1680, 120) twips: 5295 twips square
# at start, then two tiles of the texture and its frame each way.
click_display() {
  local w=353 h=353
  if [ -n "$size" ]; then read -r w h <<<"$size"; w=$((2 * w + 4)) h=$((2 * h + 4)); fi
  xdotool mousemove --window "$main" $((112 + w / 2)) $((menu + 8 + h / 2)) click "$1"
}

random_step() {
  local n=$1 choice=$((RANDOM % 26))
  case $choice in
    0) step "$n: Undo"; keys ctrl+z ;;
    1) step "$n: Redo"; keys ctrl+x ;;
    2) step "$n: Revert"; keys ctrl+r ;;
    3) step "$n: Set Revert"; keys ctrl+e ;;
    4) step "$n: Copy"; keys ctrl+c; [ -n "$size" ] && clip=$size ;;
    5) step "$n: Paste"; keys ctrl+v; [ -n "$clip" ] && size=$clip ;;
    6) step "$n: Seem Over Vertical"; keys ctrl+t ;;
    7) step "$n: Seem Over Horozontal"; keys ctrl+h ;;
    8) step "$n: Seem Both"; keys ctrl+b ;;
    9) step "$n: Ctrl+Y and Ctrl+S (nothing)"; keys ctrl+y ctrl+s ;;
    10 | 11) step "$n: Tab"; keys Tab ;;
    12) step "$n: Shift+Tab"; keys shift+Tab ;;
    13 | 14)
      local text=${texts[$((RANDOM % ${#texts[@]}))]}
      step "$n: type \"$text\" over the focused field"
      keys End BackSpace BackSpace BackSpace BackSpace BackSpace
      [ -n "$text" ] && xdotool type -- "$text"
      ;;
    15) step "$n: Space on the focused control"; keys space ;;
    16 | 17)
      local pick=odd
      ((RANDOM % 2)) && pick=even
      open_texture "$n" "$textures/$pick.bmp"
      size=$(bitmap_size "$textures/$pick.bmp" | paste -sd' ')
      ;;
    18)
      [ -n "$size" ] || return 0
      saves=$((saves + 1))
      save_as "$saved/$saves.bmp"
      # The dialog is gone before the command has written the file.
      local i
      for i in $(seq 50); do [ -f "$saved/$saves.bmp" ] && break; sleep 0.1; done
      [ -f "$saved/$saves.bmp" ] || fail "Save As wrote no $saved/$saves.bmp"
      [ "$(bitmap_size "$saved/$saves.bmp" | paste -sd' ')" = "$size" ] ||
        fail "the saved picture is $(bitmap_size "$saved/$saves.bmp" | paste -sd' '), the texture $size"
      ;;
    19)
      step "$n: About, closed by its close box"
      keys alt+a
      sleep 0.2
      xdotool key Return
      local about
      about=$(wait_window "About Kelvane") || fail "no about box"
      shot about
      "$close_request" "$about"
      wait_gone "About Kelvane" || fail "the about box did not close by its close box"
      ;;
    # The buttons are 855 x 255 at (240, 960) in their frames, the frames at
    # left 120 and tops 1200, 2640 and 4080; the display at (1680, 120).
    20 | 21) step "$n: click the weighted seam's Seam It!"; click_at 787 2287 ;;
    22) step "$n: click the offset seam's Seam It!"; click_at 787 3727 ;;
    23) step "$n: click Speckel!"; click_at 787 5167 ;;
    24)
      step "$n: right-click the display, leave its Edit menu"
      click_display 3
      sleep 0.3
      shot popup
      xdotool key Escape
      ;;
    25) step "$n: left-click the display (nothing)"; click_display 1 ;;
  esac
  answer_messages
  wait_rest "step $n"
  alive "step $n"
}

start_program random
# The window's client area is 5505 twips (367 pixels) high; the rest is the menu bar.
eval "$(xdotool getwindowgeometry --shell "$main")"
menu=$((HEIGHT - 367))
for n in $(seq "$steps"); do random_step "$n"; done
shot finished
close_program

[ -f "$settings" ] || fail "closing the window wrote no $settings"
cp "$settings" "$artifacts/"
[ "$(tr -cd '\n' <"$settings" | wc -c)" = 17 ] && [ "$(tr -cd '\r' <"$settings" | wc -c)" = 17 ] ||
  fail "the settings file is not seventeen CRLF lines"
for key in Reach Flux Divisor Passes MaxPer DistPer MaxOff MaxTry; do
  grep -qE "^$key=-?[0-9][0-9.]*(E[-+][0-9]+)?"$'\r$' "$settings" || fail "the settings file has no number for $key"
done
step "passed after $steps steps ($saves saves); screenshots in $artifacts"
