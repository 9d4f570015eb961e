#!/usr/bin/env bash
# A user's sessions with the window, in a real X server. First: start the
# program from a folder of its own (its settings live below it), open a
# bitmap through the Open dialog, type Flux 0 and run the weighted seam,
# Undo, save the undone texture, Redo, save the result, and leave by the
# close box. The saved files must be exactly what the core gives (Flux 0
# leaves no random draw that matters) and the settings file the seventeen lines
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

source "$(dirname "$0")/session_x11test.common.sh"
cp "$input" "$textures/brick.bmp"

# ---- First session: from no settings file to a saved, seamed texture ----
start_program first
open_texture first "$textures/brick.bmp"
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
[ "$(tr -cd '\n' <"$settings" | wc -c)" = 17 ] && [ "$(tr -cd '\r' <"$settings" | wc -c)" = 17 ] ||
  fail "the settings file is not seventeen CRLF lines"
for line in "[Settings]" "Reach=32" "Flux=0" "Divisor=0.4" "Passes=8" "[Misc]" "StartDir=$saved/"; do
  grep -qxF "$line"$'\r' "$settings" || fail "the settings file lacks the line \"$line\""
done
cmp -s "$settings" "$work/expected.cfg" || fail "the settings file is not what Exit writes after this run"

# ---- Second session: the fields start from the settings file ----
start_program second
open_texture second "$textures/brick.bmp"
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
