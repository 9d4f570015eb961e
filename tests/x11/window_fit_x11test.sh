#!/usr/bin/env bash
# The window with real textures on a 1920 x 1200 screen with a window manager
# (its own Xvfb and openbox, whatever display it is started from). As a user:
# start with a bitmap named on the command line (the exact layout of a 256 x
# 256 texture), open a PNG, a TGA and a 16-bit TIFF by typing their names in
# the Open dialog, save each as a PNG that must equal the picture, fail to open
# a broken file and to save under "x.xyz" (each shows a message and changes
# nothing else), then open 1024 x 1024 and 4096 x 4096 textures: the whole
# frame stays on the screen. Then the same fit checked from inside the window
# (x11_fit_on_screen). Screenshots in ARTIFACTS.
# Usage: window_fit_x11test.sh KELVANE FIT_ON_SCREEN CLOSE_REQUEST ARTIFACTS
set -euo pipefail
if [ "${KELVANE_FIT_SESSION:-}" != 1 ]; then
  exec env KELVANE_FIT_SESSION=1 xvfb-run -a -s "-screen 0 1920x1200x24" "$0" "$@"
fi
kelvane=$1 fit_on_screen=$2 close_request=$3 artifacts=$4
screen_w=1920 screen_h=1200

source "$(dirname "$0")/session_x11test.common.sh"
wm=""
finish() {
  cleanup
  if [ -n "$wm" ]; then kill "$wm" 2>/dev/null || true; fi
}
trap finish EXIT

step "start openbox"
openbox >"$work/openbox.log" 2>&1 &
wm=$!
for i in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done

step "make the test pictures"
convert -seed 7 -size 256x256 plasma:fractal -blur 0x1 -type TrueColor "BMP3:$textures/brick.bmp"
convert -seed 8 -size 1024x1024 plasma:fractal -blur 0x1 -type TrueColor "BMP3:$textures/wall1024.bmp"
convert -seed 9 -size 4096x4096 plasma:fractal -blur 0x2 -type TrueColor "BMP3:$textures/wall4096.bmp"
convert -seed 3 -size 200x120 plasma:fractal -type TrueColor "PNG24:$textures/pic.png"
# A TGA 2.0 file: the uncompressed picture with the 2.0 footer (no extension
# or developer area) that artists' tools write, stored from the top row down.
convert "$textures/pic.png" -type TrueColor -compress none -orient TopLeft "$textures/pic.tga"
printf '\0\0\0\0\0\0\0\0TRUEVISION-XFILE.\0' >>"$textures/pic.tga"
convert "$textures/pic.png" -depth 16 -type TrueColor -compress none "$textures/pic16.tif"
[ "$(identify -format '%z' "$textures/pic16.tif")" = 16 ] || fail "the TIFF is not 16 bits a channel"
printf 'not a picture at all' >"$textures/broken.png"

# The client area's place and the frame the window manager adds (left, right,
# top, bottom), and the check that the whole frame is on the screen.
frame_on_screen() {
  local x y w h l r t b
  x=$(xwininfo -id "$main" | awk '/Absolute upper-left X/ {print $4}')
  y=$(xwininfo -id "$main" | awk '/Absolute upper-left Y/ {print $4}')
  w=$(xwininfo -id "$main" | awk '/Width:/ {print $2}')
  h=$(xwininfo -id "$main" | awk '/Height:/ {print $2}')
  read -r l r t b < <(xprop -id "$main" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  frame_x=$((x - l)) frame_y=$((y - t)) frame_w=$((w + l + r)) frame_h=$((h + t + b))
  [ "$frame_x" -ge 0 ] && [ "$frame_y" -ge 0 ] && [ $((frame_x + frame_w)) -le $screen_w ] &&
    [ $((frame_y + frame_h)) -le $screen_h ] ||
    fail "$1: the frame ${frame_w}x${frame_h} at $frame_x,$frame_y is not all on the ${screen_w}x${screen_h} screen"
}
# A screenshot of the window with its frame, as NAME in the artifacts.
frame_shot() {
  frame_on_screen "$1"
  import -window root "$work/root.png"
  convert "$work/root.png" -crop "${frame_w}x${frame_h}+${frame_x}+${frame_y}" +repage "$artifacts/$1.png"
}
expect_size() {
  eval "$(xdotool getwindowgeometry --shell "$main")"
  [ "$WIDTH" = "$1" ] && [ "$HEIGHT" = "$2" ] || fail "$3: the window is $WIDTH x $HEIGHT, not $1 x $2"
}
same_pixels() {
  local diff
  diff=$(compare -metric AE "$1" "$2" null: 2>&1) || true
  [ "$diff" = 0 ] || fail "$3: $2 differs from $1 in $diff pixels"
}
# Windows named Kelvane: the main window and a message box share the name.
kelvane_windows() { xdotool search --onlyvisible --name '^Kelvane$' 2>/dev/null | wc -l; }
expect_message() {
  local i
  for i in $(seq 50); do [ "$(kelvane_windows)" -ge 2 ] && break; sleep 0.1; done
  [ "$(kelvane_windows)" -ge 2 ] || fail "$1: no message box"
  sleep 0.3
  import -window root "$artifacts/$2.png"
  local box
  box=$(xdotool search --onlyvisible --name '^Kelvane$' | grep -vx "$main" | head -1)
  xdotool windowfocus --sync "$box"
  xdotool key Return
  for i in $(seq 50); do [ "$(kelvane_windows)" -lt 2 ] && return 0; sleep 0.1; done
  fail "$1: the message box did not close with Return"
}

# ---- a bitmap named on the command line ----
step "start $program/kelvane $textures/brick.bmp"
(cd "$work" && exec "$program/kelvane" "$textures/brick.bmp") >"$work/kelvane.log" 2>&1 &
app=$!
main=$(wait_window Kelvane) || fail "no window named Kelvane appeared"
for i in $(seq 50); do
  eval "$(xdotool getwindowgeometry --shell "$main")"
  [ "$WIDTH" = 640 ] && break
  sleep 0.1
done
wait_rest "loading brick.bmp"
expect_size 640 574 "after kelvane brick.bmp (256 x 256)"
frame_shot window-256
save_as "$saved/brick.png"
sleep 0.5
same_pixels "$textures/brick.bmp" "$saved/brick.png" "Save As brick.png"

step "Save As onto the existing brick.png: the dialog asks first"
cp "$saved/brick.png" "$work/brick-before.png"
keys ctrl+a
dialog=$(wait_window "Save File.") || fail "no \"Save File.\" dialog"
xdotool windowfocus --sync "$dialog"
sleep 0.3
xdotool type --delay 15 "$saved/brick.png"
sleep 0.3
save_windows() { xdotool search --onlyvisible --name '^Save File\.$' 2>/dev/null | wc -l; }
for try in 1 2 3; do
  xdotool key Return
  for i in $(seq 20); do [ "$(save_windows)" -ge 2 ] && break; sleep 0.1; done
  [ "$(save_windows)" -ge 2 ] && break
done
[ "$(save_windows)" -ge 2 ] || fail "Save As onto an existing file did not ask before replacing it"
sleep 0.3
import -window root "$artifacts/replace-question.png"
question=$(xdotool search --onlyvisible --name '^Save File\.$' | grep -vx "$dialog" | head -1)
xdotool windowfocus --sync "$question"
xdotool key Escape
sleep 0.5
xdotool windowfocus --sync "$dialog"
xdotool key Escape
wait_gone "Save File." || fail "the Save dialog did not close"
cmp -s "$saved/brick.png" "$work/brick-before.png" || fail "declining the question still replaced brick.png"

# ---- other formats through the Open dialog ----
for f in pic.png pic.tga pic16.tif; do
  step "open $f through the Open dialog"
  keys ctrl+o
  choose_file "Open File." "$textures/$f"
  wait_rest "loading $f"
  sleep 0.3
  if [ "$(kelvane_windows)" -ge 2 ]; then
    import -window root "$artifacts/failed-$f.png"
    fail "opening $f showed a message instead of loading it"
  fi
  # 200 x 120 at 15 twips a pixel: 2 x 200 + 128 wide, the least height.
  expect_size 528 411 "after opening $f"
  save_as "$saved/$f.png"
  sleep 0.5
  same_pixels "$textures/pic.png" "$saved/$f.png" "Save As after opening $f"
done

# ---- failures are said and change nothing else ----
step "open a broken file"
keys ctrl+o
choose_file "Open File." "$textures/broken.png"
expect_message "opening broken.png" message-open
expect_size 528 411 "after the failed open"
save_as "$saved/after-failed-open.png"
sleep 0.5
same_pixels "$textures/pic.png" "$saved/after-failed-open.png" "the texture after the failed open"

step "Save As x.xyz"
keys ctrl+a
choose_file "Save File." "$saved/x.xyz"
expect_message "saving x.xyz" message-save
[ ! -e "$saved/x.xyz" ] || fail "Save As x.xyz wrote a file"
expect_size 528 411 "after the refused save"

# ---- textures larger than the screen ----
for n in 1024 4096; do
  step "open wall$n.bmp: the frame stays on the screen"
  keys ctrl+o
  choose_file "Open File." "$textures/wall$n.bmp"
  wait_rest "loading wall$n.bmp"
  sleep 0.5
  frame_shot "window-$n"
done
step "Ctrl+1: 1:1 at the seams' crossing"
keys ctrl+1
sleep 0.5
frame_shot window-4096-1to1
keys ctrl+0
sleep 0.3
close_program

step "the fit checked from inside the window"
"$fit_on_screen" || fail "x11_fit_on_screen failed"
step "passed; screenshots in $artifacts"
