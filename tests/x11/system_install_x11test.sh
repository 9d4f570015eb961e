#!/usr/bin/env bash
# The installed window as an ordinary user runs it. From a program folder it
# cannot write (a system install), it keeps its settings in ~/.config/kelvane
# across a restart, over the defaults beside the program, which it never
# writes; a portable copy in a folder of its own keeps them beside itself.
# Run as root, the windows run as the user nobody on an X server of their
# own (root would write anywhere); otherwise the program folder is made
# read-only. Each window opens a texture given on its command line (which
# sets the start folder) or none, and is closed by its close box.
# Usage: system_install_x11test.sh BUILD_DIR CLOSE_REQUEST TEXTURE ARTIFACTS_DIR
set -euo pipefail
if [ "${1:-}" = --windows ]; then
  # The part that runs as the ordinary user, with a display.
  shift
  work=$1 close_request=$2
  export HOME=$work/home
  run() {  # run PROGRAM [FILE]
    "$@" 2>"$work/out/window.log" &
    local pid=$! id=
    for _ in $(seq 100); do
      id=$(xdotool search --pid "$pid" --name '^Kelvane$' 2>/dev/null | head -1) && [ -n "$id" ] && break
      sleep 0.1
    done
    [ -n "$id" ] || { kill "$pid"; echo "FAIL: no window from $1"; exit 1; }
    sleep 0.3
    "$close_request" "$id"
    wait "$pid"
  }
  run "$work/system/bin/kelvane" "$work/textures/brick.bmp"
  cp "$HOME/.config/kelvane/kelvane.cfg" "$work/out/after-first.cfg" 2>/dev/null || true
  run "$work/system/bin/kelvane"
  cp "$HOME/.config/kelvane/kelvane.cfg" "$work/out/after-restart.cfg" 2>/dev/null || true
  rm -rf "$HOME/.config"
  run "$work/portable/kelvane" "$work/textures/brick.bmp"
  exit 0
fi

build=$1 close_request=$2 texture=$3 artifacts=$4
# Below /tmp, which every user can reach (a checkout below /root is not).
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvane-system-install.XXXXXX")
trap 'rm -rf "$artifacts"; mkdir -p "$artifacts"; cp -r "$work/out/." "$artifacts/"; chmod -R u+w "$work"; rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/textures" "$work/portable" "$work/out"
# What the ordinary user runs is copied here: the checkout may be below a
# folder only its owner can enter.
cp "$close_request" "$work/close_request"
close_request=$work/close_request
cp "$0" "$work/windows.sh"
# So is the leak checker's list of suppressions, where a sanitized build names one.
if [[ ${LSAN_OPTIONS:-} =~ suppressions=([^:]*) ]]; then
  cp "${BASH_REMATCH[1]}" "$work/lsan.supp"
  export LSAN_OPTIONS=${LSAN_OPTIONS/suppressions=${BASH_REMATCH[1]}/suppressions=$work/lsan.supp}
fi
cmake --install "$build" --prefix "$work/system" >/dev/null
mkdir "$work/system/bin/config"
printf 'Reach=20\r\nMaxTry=50\r\n' >"$work/system/bin/config/kelvane.cfg"
cp "$texture" "$work/textures/brick.bmp"
cp "$work/system/bin/kelvane" "$work/portable/"

if [ "$(id -u)" = 0 ]; then
  chown -R nobody "$work/home" "$work/portable" "$work/out"
  chmod -R a+rX "$work"
  runuser -u nobody -- xvfb-run -a -s "-screen 0 1024x768x24" "$work/windows.sh" --windows "$work" "$close_request"
else
  chmod -R a-w "$work/system/bin"
  "$work/windows.sh" --windows "$work" "$close_request"
fi

status=0
fail() { echo "FAIL: $*"; status=1; }
strip() { tr -d '\r' <"$1"; }
[ -f "$work/out/after-first.cfg" ] || fail "the first exit wrote no ~/.config/kelvane/kelvane.cfg"
if [ -f "$work/out/after-first.cfg" ]; then
  strip "$work/out/after-first.cfg" | grep -qx 'Reach=20' || fail "the system's Reach=20 was not the default"
  strip "$work/out/after-first.cfg" | grep -qx 'MaxTry=50' || fail "the system's MaxTry=50 was not the default"
  strip "$work/out/after-first.cfg" | grep -qx "StartDir=$work/textures/" || fail "the first exit lost the start folder"
fi
# The restart opened nothing: the start folder it wrote is the one it read.
[ -f "$work/out/after-restart.cfg" ] && strip "$work/out/after-restart.cfg" | grep -qx "StartDir=$work/textures/" ||
  fail "the restart did not keep the user's settings"
[ "$(strip "$work/system/bin/config/kelvane.cfg")" = "$(printf 'Reach=20\nMaxTry=50')" ] ||
  fail "the system's settings file was written"
[ -f "$work/portable/config/kelvane.cfg" ] || fail "the portable copy kept no settings beside itself"
[ -f "$work/portable/config/kelvane.cfg" ] &&
  { strip "$work/portable/config/kelvane.cfg" | grep -qx "StartDir=$work/textures/" || fail "the portable copy lost the start folder"; }
[ ! -e "$work/home/.config/kelvane" ] || fail "the portable copy wrote into the user's folder"
[ $status = 0 ] && echo "system install: settings in ~/.config/kelvane across a restart; portable copy: beside itself"
exit $status
