#!/usr/bin/env bash
# A user's sessions with the window, in a real X server. First: start the
# program from a folder of its own (its settings live below it), open a
# bitmap through the Open dialog, type Flux 0 and run the weighted seam,
# Undo, save the undone texture, Redo, save the result, and leave by the
# close box. The saved files must be exactly what the core gives (Flux 0
# leaves no random draw that matters) and the settings file the twelve lines
# Exit writes. Second: start again; the fields now come from that file, so
# the same seam gives the same result. Third: with a file where the config
# folder belongs the program still starts and still ends when closed.
# Screenshots and the files written are kept in ARTIFACTS.
# Usage: session_x11test.sh KELVANE SESSION_REFERENCE CLOSE_REQUEST INPUT.bmp ARTIFACTS
set -euo pipefail
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
kelvane=$1 reference=$2 close_request=$3 input=$4 artifacts=$5

work=$(mktemp -d)
program=$work/program textures=$work/textures saved=$work/saved
mkdir -p "$program" "$textures" "$saved" "$artifacts"
rm -f "$artifacts"/*
cp "$kelvane" "$program/kelvane"
cp "$input" "$textures/brick.bmp"
app=""
cleanup() {
  if [ -n "$app" ] && kill -0 "$app" 2>/dev/null; then kill "$app"; fi
  rm -rf "$work"
}
trap cleanup EXIT

shots=0
shot() {
  shots=$((shots + 1))
  local name
  name=$(printf '%s/%02d-%s' "$artifacts" "$shots" "$1")
  if command -v import >/dev/null; then
    import -window root "$name.png" 2>/dev/null || true
  elif command -v xwd >/dev/null; then
    xwd -root -silent -out "$name.xwd" || true
  fi
}
fail() {
  echo "session: FAILED: $*" >&2
  shot failure
  [ -s "$work/kelvane.log" ] && sed 's/^/kelvane: /' "$work/kelvane.log" >&2
  exit 1
}
step() { echo "session: $*"; }
alive() { kill -0 "$app" 2>/dev/null || fail "the program ended unasked, during: $1"; }

# The id of the visible window whose whole name is TITLE (xdotool matches
# names as case-blind patterns, so the name is compared again exactly).
find_window() {
  local title=$1 id
  for id in $(xdotool search --onlyvisible --name "^$(printf '%s' "$title" | sed 's/[.[\*^$]/\\&/g')\$" 2>/dev/null); do
    [ "$(xdotool getwindowname "$id")" = "$title" ] && { echo "$id"; return 0; }
  done
  return 1
}
wait_window() {
  local i
  for i in $(seq 100); do find_window "$1" && return 0; sleep 0.1; done
  return 1
}
wait_gone() {
  local i
  for i in $(seq 30); do find_window "$1" >/dev/null || return 0; sleep 0.1; done
  return 1
}
# Back at rest: the caption reads "Kelvane" again once a command is done.
wait_rest() {
  local i
  sleep 0.3
  for i in $(seq 100); do [ "$(xdotool getwindowname "$main")" = "Kelvane" ] && return 0; sleep 0.1; done
  fail "the caption did not come back to \"Kelvane\" after $1"
}
keys() {
  xdotool windowfocus --sync "$main"
  xdotool key --delay 50 "$@"
}
# Types a full path into the file dialog TITLE and presses Enter; a second
# Enter is needed when the first only closed the name completion list.
choose_file() {
  local title=$1 path=$2 dialog try
  dialog=$(wait_window "$title") || fail "no \"$title\" dialog"
  xdotool windowfocus --sync "$dialog"
  sleep 0.3
  xdotool type --delay 15 "$path"
  sleep 0.3
  for try in 1 2 3; do
    xdotool key Return
    wait_gone "$title" && return 0
  done
  fail "the \"$title\" dialog did not take $path"
}
# The width and height in a Windows bitmap's header.
bitmap_size() { od -An -tu4 -j18 -N4 "$1" | tr -d ' '; od -An -td4 -j22 -N4 "$1" | tr -d ' -'; }

# Starts the program and waits for its window; sets app and main.
start_program() {
  step "start $program/kelvane"
  (cd "$work" && exec "$program/kelvane") >"$work/kelvane.log" 2>&1 &
  app=$!
  main=$(wait_window Kelvane) || fail "no window named Kelvane appeared"
  sleep 0.5
  alive "start-up"
  shot "$1-started"
}

open_texture() {
  step "open $textures/brick.bmp through the Open dialog"
  keys ctrl+o
  choose_file "Open File." "$textures/brick.bmp"
  wait_rest "loading"
  local tw th want_w want_h WIDTH HEIGHT
  read -r tw th < <(bitmap_size "$input" | paste -sd' ')
  eval "$(xdotool getwindowgeometry --shell "$main")"
  # The window grows around the texture shown two by two (at 15 twips a
  # pixel: 2 x width + 4 + 124, at least 154; 2 x height + 4 + 58, at least 411).
  want_w=$((2 * tw + 128 > 154 ? 2 * tw + 128 : 154)) want_h=$((2 * th + 62 > 411 ? 2 * th + 62 : 411))
  [ "$WIDTH" = "$want_w" ] && [ "$HEIGHT" = "$want_h" ] ||
    fail "after loading a $tw x $th texture the window is $WIDTH x $HEIGHT, not $want_w x $want_h"
  shot "$1-opened"
}

# The display has the focus; the tab order from it runs txtMaxTry, txtFlux,
# txtReach, txtPasses, cmdWeightSeem. FLUX, when given, replaces txtFlux.
weighted_seam() {
  if [ -n "${2:-}" ]; then
    step "type Flux $2, press the weighted seam's Seam It!"
    keys Tab Tab End BackSpace BackSpace BackSpace BackSpace BackSpace
    xdotool type "$2"
    keys Tab Tab Tab space
  else
    step "press the weighted seam's Seam It! with the fields as they start"
    keys Tab Tab Tab Tab Tab space
  fi
  wait_rest "the weighted seam"
  alive "the weighted seam"
  shot "$1-seamed"
}

save_as() {
  step "Save As (Ctrl+A) $1 through the Save dialog"
  keys ctrl+a
  choose_file "Save File." "$1"
  alive "saving"
}

# Leaves by the close box; the program must end at once with status 0.
close_program() {
  step "leave by the close box"
  "$close_request" "$main" || fail "could not send the close request"
  local i status=0
  for i in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$app" 2>/dev/null; then fail "the program did not end when its window was closed"; fi
  wait "$app" || status=$?
  app=""
  [ "$status" = 0 ] || fail "the program ended with status $status"
}

settings=$program/config/kelvane.cfg

# ---- First session: from no settings file to a saved, seamed texture ----
start_program first
open_texture first
weighted_seam first 0
step "Undo (Ctrl+Z)"
keys ctrl+z
wait_rest "Undo"
shot first-undone
save_as "$saved/undone.bmp"
step "Redo (Ctrl+X)"
keys ctrl+x
wait_rest "Redo"
shot first-redone
save_as "$saved/result.bmp"
close_program
cp "$saved"/*.bmp "$artifacts/" 2>/dev/null || true
cp "$settings" "$artifacts/first-kelvane.cfg" 2>/dev/null || true

step "check the saved files against the core"
[ -f "$saved/undone.bmp" ] || fail "Save As wrote no $saved/undone.bmp"
[ -f "$saved/result.bmp" ] || fail "Save As wrote no $saved/result.bmp"
# Passes 0 runs no pass: the undone texture is the loaded one.
"$reference" "$input" "$saved/undone.bmp" 32 0 4 0 "" >/dev/null || fail "the undone texture is not the loaded one"
"$reference" "$input" "$saved/result.bmp" 32 0 4 8 "$saved/" >"$work/expected.cfg" ||
  fail "the saved result is not the core's weighted seam with Reach 32, Flux 0, Divisor 4, Passes 8"

step "check the settings file"
[ -f "$settings" ] || fail "closing the window wrote no $settings"
[ "$(tr -cd '\n' <"$settings" | wc -c)" = 12 ] && [ "$(tr -cd '\r' <"$settings" | wc -c)" = 12 ] ||
  fail "the settings file is not twelve CRLF lines"
for line in "[Settings]" "Reach=32" "Flux=0" "Divisor=0.4" "Passes=8" "[Misc]" "StartDir=$saved/"; do
  grep -qxF "$line"$'\r' "$settings" || fail "the settings file lacks the line \"$line\""
done
cmp -s "$settings" "$work/expected.cfg" || fail "the settings file is not what Exit writes after this run"

# ---- Second session: the fields start from the settings file ----
start_program second
open_texture second
weighted_seam second
save_as "$saved/again.bmp"
close_program
cp "$saved/again.bmp" "$artifacts/" 2>/dev/null || true
"$reference" "$input" "$saved/again.bmp" 32 0 4 8 "$saved/" >/dev/null ||
  fail "after a restart the fields did not hold the settings file's values (Flux 0)"
cmp -s "$settings" "$work/expected.cfg" || fail "the second exit wrote other settings"

# ---- Third session: the settings cannot be written ----
step "put a file where the config folder belongs"
rm -rf "$program/config"
printf 'not a folder\r\n' >"$program/config"
start_program third
close_program
[ "$(cat "$program/config")" = $'not a folder\r' ] || fail "the file in the config folder's place was changed"

step "passed; screenshots in $artifacts"
