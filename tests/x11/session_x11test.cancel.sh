#!/usr/bin/env bash
# A weighted seam that would never end (Passes=1e9 from the settings file)
# in a real X session: Esc stops it and the texture is as loaded (saved and
# compared, also after a Ctrl+Z that must find nothing to undo); File > Exit
# during a run ends the program within a second or two and writes the
# settings; so does the close box in a second session.
# Usage: session_x11test.cancel.sh KELVANE SESSION_REFERENCE CLOSE_REQUEST INPUT.bmp ARTIFACTS
set -euo pipefail
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
kelvane=$1 reference=$2 close_request=$3 input=$4 artifacts=$5

source "$(dirname "$0")/session_x11test.common.sh"
cp "$input" "$textures/brick.bmp"

mkdir -p "$program/config"
printf '[Settings]\r\nReach=32\r\nFlux=8\r\nDivisor=0.4\r\nPasses=1e9\r\nMaxPer=0.2\r\nDistPer=0.75\r\nMaxOff=8\r\nMaxTry=1000\r\n\r\n[Misc]\r\nStartDir=\r\n' >"$settings"

# Presses the weighted seam's Seam It! and waits until its passes show. From
# the display the tab order reaches the button in five steps; once pressed,
# the button keeps the focus (FROM_BUTTON).
start_endless_seam() {
  step "press the weighted seam's Seam It! with Passes 1e9"
  if [ "${2:-}" = from_button ]; then keys space; else keys Tab Tab Tab Tab Tab space; fi
  local i
  for i in $(seq 100); do
    case $(xdotool getwindowname "$main") in "Kelvane - Seeming Pass "*" of 1E+09") break ;; esac
    sleep 0.1
  done
  case $(xdotool getwindowname "$main") in
    "Kelvane - Seeming Pass "*" of 1E+09") ;;
    *) fail "no pass caption after Seam It!: \"$(xdotool getwindowname "$main")\"" ;;
  esac
  sleep 0.5
  alive "the endless seam"
  shot "$1-running"
}

# Waits up to two seconds for the program to end; it must end with status 0.
expect_end_soon() {
  await_end 20 "within two seconds of $1 during a run"
  step "ended after $1 within $((waited / 10)).$((waited % 10)) s"
}

expect_settings() {
  [ -f "$settings" ] || fail "no $settings after $1"
  grep -qxF $'Passes=1E+09\r' "$settings" || fail "the settings file after $1 lacks Passes=1E+09"
  [ "$(tr -cd '\n' <"$settings" | wc -c)" = 17 ] || fail "the settings file after $1 is not seventeen lines"
}

# ---- Esc, then File > Exit ----
start_program cancel
open_texture cancel "$textures/brick.bmp"
start_endless_seam esc
step "Esc"
keys Escape
wait_rest "Esc"
alive "Esc"
shot cancel-stopped
save_as "$saved/stopped.bmp"
step "Undo (Ctrl+Z): nothing to undo after a load"
keys ctrl+z
wait_rest "Undo"
save_as "$saved/undone.bmp"
for f in stopped undone; do
  for i in $(seq 50); do [ -f "$saved/$f.bmp" ] && break; sleep 0.1; done
  "$reference" "$input" "$saved/$f.bmp" 32 0 4 0 "" >/dev/null || fail "after Esc ($f) the texture is not the loaded one"
done
rm -f "$settings"
start_endless_seam exit from_button
step "File > Exit during the run"
xdotool windowfocus --sync "$main"
xdotool key alt+f
sleep 0.3
xdotool key x
expect_end_soon "File > Exit"
expect_settings "File > Exit"

# ---- The close box ----
start_program close
open_texture close "$textures/brick.bmp"
rm -f "$settings"
start_endless_seam close
step "the close box during the run"
"$close_request" "$main" || fail "could not send the close request"
expect_end_soon "the close box"
expect_settings "the close box"
cp "$settings" "$artifacts/" 2>/dev/null || true
step "passed; screenshots in $artifacts"
