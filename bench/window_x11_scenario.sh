#!/usr/bin/env bash
# The window as a user drives it on a large texture, on an X server of its
# own (Xvfb, 1920 x 1200, openbox): `kelvane FILE` opens a SIDE x SIDE 8-bit
# RGB PNG (16384 unless given), runs the weighted seam, Undo, Periodize and
# Save As PNG, then closes. The saved file must equal `kelvane-cli periodize`
# of the same picture pixel for pixel; the window's peak memory comes from
# GNU time, with the time each step took and a screenshot after the load.
# The picture is made here, in a temporary folder removed at the end; the run
# holds /tmp/kelvane-mem.lock throughout past 4096 x 4096, as every run over
# 3 GB on a shared machine does.
# Usage: bench/window_x11_scenario.sh [build folder] [side]
#   (needs Xvfb, openbox, xdotool, xprop, ImageMagick and GNU time)
set -euo pipefail
# Past 4096 x 4096 the whole run holds the memory lock (the tools below run inside it).
if [ "${2:-16384}" -gt 4096 ] && [ -z "${KELVANE_MEM_LOCKED:-}" ]; then
  KELVANE_MEM_LOCKED=1 exec flock /tmp/kelvane-mem.lock "$0" "$@"
fi

build=${1:-build}
side=${2:-16384}
app="$build/kelvane"
cli="$build/kelvane-cli"
for tool in Xvfb openbox xdotool xprop import stream; do
  command -v "$tool" >/dev/null || { echo "window_x11_scenario: $tool is needed (scripts/install-deps.sh)" >&2; exit 1; }
done
im=$(command -v magick || command -v convert || true)
[ -n "$im" ] || { echo "window_x11_scenario: ImageMagick is needed (scripts/install-deps.sh bench)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "window_x11_scenario: GNU time is needed (scripts/install-deps.sh bench)" >&2; exit 1; }
[ -x "$app" ] && [ -x "$cli" ] || { echo "window_x11_scenario: no $app or $cli; build them first" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The picture: a photo-like 4096 x 4096, tiled up to the side asked for.
echo "window_x11_scenario: making the $side x $side texture ..."
"$im" -size 4096x4096 -seed 7 plasma:fractal -type TrueColor "PNG24:$work/t-4096.png"
at=4096
while [ "$at" -lt "$side" ]; do
  "$cli" tile -o "$work/t-$((at * 2)).png" "$work/t-$at.png"
  at=$((at * 2))
done
[ "$at" -eq "$side" ] || { echo "window_x11_scenario: the side must be 4096 times a power of two" >&2; exit 1; }
texture="$work/t-$side.png"

# A display of its own: the first free number from 90.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1920x1200x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=":$display"
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
# The window manager first: a window mapped before it has taken the screen
# is placed without its frame, its caption off the top of the screen.
for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.1; done
export XDG_CONFIG_HOME="$work/config"  # the window's settings stay in the folder

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }
step() { printf '%-34s %8s s\n' "$1" "$2"; }

# Every caption the window takes, as the server announces it.
captions="$work/captions"
lines() { wc -l <"$captions"; }
last() { tail -n 1 "$captions" | sed 's/^[^"]*"//; s/"$//'; }
alive() {
  kill -0 "$timed" 2>/dev/null || { echo "window_x11_scenario: the window ended" >&2; cat "$work/window.err" >&2; exit 1; }
}
# Waits for a command started after caption line $1 to end: a caption came
# since, the last is "Kelvane", and none follows for half a second (the
# display's refresh comes after an operation's own rest caption); `rested`
# is when that last caption came.
settle() {
  local from=$1 limit=$((SECONDS + 1800)) seen
  while :; do
    [ "$SECONDS" -lt "$limit" ] || { echo "window_x11_scenario: no rest caption after 30 minutes" >&2; exit 1; }
    alive
    seen=$(lines)
    if [ "$seen" -gt "$from" ] && [ "$(last)" = Kelvane ]; then
      rested=$(now)
      sleep 0.5
      [ "$(lines)" -eq "$seen" ] && return
    fi
    sleep 0.05
  done
}

echo "window_x11_scenario: the window on $DISPLAY (1920 x 1200, openbox), $side x $side 8-bit RGB PNG"
start=$(now)
/usr/bin/time -v -o "$work/time" "$app" "$texture" >"$work/window.out" 2>"$work/window.err" &
timed=$!
pids+=($timed)
window=
for _ in $(seq 600); do
  window=$(xdotool search --onlyvisible --name '^Kelvane$' 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  alive
  sleep 0.1
done
[ -n "$window" ] || { echo "window_x11_scenario: no window came up" >&2; exit 1; }
stdbuf -oL xprop -id "$window" -spy _NET_WM_NAME >"$captions" 2>/dev/null &
pids+=($!)
# Another window of the program: a message.
message() { xdotool search --onlyvisible --name 'Kelvane' 2>/dev/null | grep -vx "$window" | head -1 || true; }
# The load: its "Getting Data" once the file is decoded, then the rest caption;
# a refused file shows a message instead.
# A load may end before the captions are watched; then the window's process
# falling idle (no processor time for two seconds) marks its end.
busy() { awk '{ print $14 + $15 }' "/proc/$(pgrep -P "$timed" | head -1)/stat" 2>/dev/null || echo 0; }
idle=0 was=$(busy)
until grep -q 'Getting Data' "$captions"; do
  alive
  sleep 0.5
  used=$(busy)
  if [ "$used" = "$was" ]; then idle=$((idle + 1)); else idle=0; fi
  was=$used
  if [ -n "$(message)" ]; then
    echo "window_x11_scenario: the window refused the texture; its message: $(xdotool getwindowname "$(message)")" >&2
    import -window "$(message)" "${TMPDIR:-/tmp}/window_x11_scenario-refused.png" 2>/dev/null || true
    exit 1
  fi
  [ "$idle" -ge 4 ] && [ "$(last)" = Kelvane ] && break
done
if grep -q 'Getting Data' "$captions"; then
  settle "$(grep -n 'Getting Data' "$captions" | head -1 | cut -d: -f1)"
  step "load (process start to rest)" "$(seconds "$start" "$rested")"
else
  step "load (at most; ended unwatched)" "$(seconds "$start" "$(now)")"
fi
import -window "$window" "${TMPDIR:-/tmp}/window_x11_scenario-$side.png" 2>/dev/null || true

# Keys go to the focused window, as a keyboard's do.
press() { xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true; shift; xdotool key --delay 50 "$@"; }
# Checks that a step's captions include one of its own.
ran() {
  tail -n "+$(($1 + 1))" "$captions" | grep -q "$2" ||
    { echo "window_x11_scenario: $3 did not run (captions: $(tail -n "+$(($1 + 1))" "$captions" | tr '\n' ' '))" >&2; exit 1; }
}
# The weighted seam's button, "Seam It!", follows the texture in the tab order:
# txtMaxTry, then txtFlux, txtReach, txtPasses and cmdWeightSeem.
t=$(now) from=$(lines)
press "$window" Tab Tab Tab Tab Tab space
settle "$from"
ran "$from" "Seeming Pass" "the weighted seam"
step "weighted seam" "$(seconds "$t" "$rested")"
t=$(now) from=$(lines)
press "$window" ctrl+z
settle "$from"
step "Undo" "$(seconds "$t" "$rested")"
t=$(now) from=$(lines)
press "$window" ctrl+p
settle "$from"
ran "$from" "Periodiz" "Periodize"
step "Periodize" "$(seconds "$t" "$rested")"

t=$(now)
press "$window" ctrl+a
dialog=
for _ in $(seq 100); do
  dialog=$(xdotool search --onlyvisible --name '^Save File' 2>/dev/null | head -1 || true)
  [ -n "$dialog" ] && break
  sleep 0.1
done
[ -n "$dialog" ] || { echo "window_x11_scenario: no Save dialog" >&2; exit 1; }
press "$dialog" ctrl+a
xdotool type --delay 5 "$work/saved.png"
xdotool key Return
for _ in $(seq 6000); do [ -e "$work/saved.png" ] && break; sleep 0.1; done
until [ -z "$(xdotool search --onlyvisible --name '^Save File' 2>/dev/null)" ]; do sleep 0.1; done
step "Save As PNG" "$(seconds "$t" "$(now)")"

press "$window" alt+F4
wait "$timed" || { echo "window_x11_scenario: the window ended with a failure" >&2; cat "$work/window.err" >&2; exit 1; }
step "whole session" "$(seconds "$start" "$(now)")"
peak=$(awk -F': ' '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' "$work/time")
echo "peak resident memory: $peak MB (aim at 16384 x 16384: 6144 MB; at 4096 x 4096: 614 MB)"

"$cli" periodize -o "$work/expected.png" "$texture"
# ImageMagick's stream reads the pixels row by row as 8-bit RGB, within its
# memory policy; where the policy refuses the size, G'MIC gives the largest
# difference of any sample.
pixels() { stream -map rgb -storage-type char "$1" - 2>/dev/null || true; }
raw=$((side * side * 3))
if [ "$(pixels "$work/saved.png" | wc -c)" -eq "$raw" ]; then
  cmp -s <(pixels "$work/saved.png") <(pixels "$work/expected.png") && differ=0 || differ=1
elif command -v gmic >/dev/null; then
  differ=$(gmic -v -1 "$work/saved.png" "$work/expected.png" -sub -abs -echo_stdout "{iM}" 2>/dev/null || echo failed)
else
  echo "window_x11_scenario: neither ImageMagick's stream nor G'MIC reads $side x $side pictures here" >&2
  exit 1
fi
if [ "$differ" = 0 ]; then
  echo "saved file: the same pixels as kelvane-cli periodize"
else
  echo "window_x11_scenario: the saved file differs from kelvane-cli periodize ($differ)" >&2
  exit 1
fi
