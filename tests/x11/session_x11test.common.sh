# Helpers of the scripted window sessions, sourced by session_x11test*.sh:
# the program copied into a temporary program folder, its windows found by
# name, keys sent with XTEST to the focused window, the file dialogs filled
# in by typing, screenshots into $artifacts. Needs kelvane, close_request and
# artifacts set by the caller.

work=$(mktemp -d)
program=$work/program textures=$work/textures saved=$work/saved
mkdir -p "$program" "$textures" "$saved" "$artifacts"
rm -f "$artifacts"/*
cp "$kelvane" "$program/kelvane"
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

# Opens a bitmap through the Open dialog and checks the window grew around it.
open_texture() {
  local path=$2
  step "open $path through the Open dialog"
  keys ctrl+o
  choose_file "Open File." "$path"
  wait_rest "loading"
  local tw th want_w want_h WIDTH HEIGHT
  read -r tw th < <(bitmap_size "$path" | paste -sd' ')
  eval "$(xdotool getwindowgeometry --shell "$main")"
  # The window grows around the texture shown two by two (at 15 twips a
  # pixel: 2 x width + 4 + 124, at least 154; 2 x height + 4 + 58, at least 411).
  want_w=$((2 * tw + 128 > 154 ? 2 * tw + 128 : 154)) want_h=$((2 * th + 62 > 411 ? 2 * th + 62 : 411))
  # The window is also at least as wide as its whole menu bar (about 180
  # pixels in the usual fonts), which only a narrow texture's layout is not.
  if [ "$want_w" -lt 240 ] && [ "$WIDTH" -ge "$want_w" ] && [ "$WIDTH" -le 240 ]; then want_w=$WIDTH; fi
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
