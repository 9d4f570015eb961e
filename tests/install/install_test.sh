#!/usr/bin/env bash
# cmake --install into an empty prefix puts every file where a desktop
# expects it; the desktop entry and the AppStream metadata pass their
# validators; both man pages render.
# The OpenImageIO module, where the build has one, is found from the
# installed programs, and a tree without it still handles bitmaps.
# Usage: install_test.sh BUILD_DIR WORK_DIR WITH_CLI_MAN(0|1) [MODULE]
#   MODULE: the module's path under the prefix ("" or absent: none built)
set -euo pipefail
build=$1 work=$2 climan=$3 module=${4:-}
prefix=$work/prefix
rm -rf "$work"
mkdir -p "$prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

status=0
fail() { echo "FAIL: $*" >&2; status=1; }

expected=(
  bin/kelvane
  bin/kelvane-cli
  share/applications/org.kelvane.Kelvane.desktop
  share/metainfo/org.kelvane.Kelvane.metainfo.xml
  share/icons/hicolor/scalable/apps/org.kelvane.Kelvane.svg
  share/bash-completion/completions/kelvane-cli
  share/man/man1/kelvane.1.gz
  share/doc/kelvane/LICENSE
  share/doc/kelvane/README.md
  share/doc/kelvane/changelog.gz
  share/doc/kelvane/copyright
)
for size in 16 24 32 48 64 128 256 512; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/org.kelvane.Kelvane.png")
done
[ "$climan" = 1 ] && expected+=(share/man/man1/kelvane-cli.1.gz)
# The picture decoder lives beside the module.
[ -n "$module" ] && expected+=("$module" "$(dirname "$module")/kelvane-decode")
for f in "${expected[@]}"; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done
for f in bin/kelvane bin/kelvane-cli; do
  [ -x "$prefix/$f" ] || fail "not executable: $f"
done
# Nothing beyond these (no test programs, no build leftovers).
extra=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort | comm -23 - <(printf '%s\n' "${expected[@]}" | sort))
[ -z "$extra" ] || fail "installed but not expected: $extra"

# Each PNG is the size its folder names.
for size in 16 48 256; do
  header=$(od -An -tu1 -j16 -N8 "$prefix/share/icons/hicolor/${size}x${size}/apps/org.kelvane.Kelvane.png" | tr -s ' ')
  want=$(printf ' 0 0 %d %d 0 0 %d %d' $((size / 256)) $((size % 256)) $((size / 256)) $((size % 256)))
  [ "$header" = "$want" ] || fail "the ${size}x${size} icon is not ${size} pixels square ($header)"
done

desktop=$prefix/share/applications/org.kelvane.Kelvane.desktop
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate"
else
  fail "desktop-file-validate is missing (desktop-file-utils)"
fi
grep -qx 'Exec=kelvane %f' "$desktop" || fail "the desktop entry does not pass a file"
for type in image/bmp image/png image/jpeg image/tiff image/x-tga image/webp image/gif image/x-exr; do
  grep -q "^MimeType=.*$type;" "$desktop" || fail "the desktop entry does not open $type"
done
grep -qx 'Icon=org.kelvane.Kelvane' "$desktop" || fail "the desktop entry names another icon"

metainfo=$prefix/share/metainfo/org.kelvane.Kelvane.metainfo.xml
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
else
  fail "appstreamcli is missing (appstream)"
fi
grep -q '<image>.*/docs/screenshot.png</image>' "$metainfo" || fail "the metadata shows no screenshot"
[ -f "$(dirname "$0")/../../docs/screenshot.png" ] || fail "docs/screenshot.png is missing"

if command -v man >/dev/null; then
  pages=(kelvane)
  [ "$climan" = 1 ] && pages+=(kelvane-cli)
  for page in "${pages[@]}"; do
    text=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$prefix/share/man/man1/$page.1.gz" 2>"$work/$page.warnings")
    [ -s "$work/$page.warnings" ] && fail "man $page: $(cat "$work/$page.warnings")"
    grep -q '^NAME' <<<"$text" || fail "man $page renders no NAME section"
    grep -q "^ *$page - " <<<"$text" || fail "man $page does not name the program"
  done
  if [ "$climan" = 1 ]; then
    text=$(MANWIDTH=80 man -l "$prefix/share/man/man1/kelvane-cli.1.gz")
    # The page is the tool's own help: every verb and option it lists.
    help=$("$prefix/bin/kelvane-cli" --help)
    for word in $(grep -oE -- '--[a-z][a-z0-9-]+' <<<"$help" | sort -u) weighted offset speckle tile score; do
      grep -qF -- "$word" <<<"$text" || fail "man kelvane-cli lacks $word"
    done
    grep -q 'GPL-3.0-or-later' <<<"$text" || fail "man kelvane-cli names no licence"
  fi
else
  fail "man is missing (man-db)"
fi

"$prefix/bin/kelvane-cli" --version | grep -q '^Licence: GPL-3.0-or-later' || fail "--version names no licence"
cmp -s "$prefix/share/doc/kelvane/LICENSE" "$(dirname "$0")/../../LICENSE" || fail "LICENSE differs"
grep -q 'GNU GENERAL PUBLIC LICENSE' "$prefix/share/doc/kelvane/LICENSE" || fail "LICENSE is not the GPL"

# Pictures beyond bitmaps go through the module, which the installed
# programs find from where they are, and not from the build tree.
bitmap=$(dirname "$0")/../fuzz/corpus/picture/pal8_4x2.bmp
if [ -n "$module" ]; then
  for f in bin/kelvane bin/kelvane-cli; do
    runpath=$(readelf -d "$prefix/$f" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
    [ "$runpath" = "\$ORIGIN/../$(dirname "$module")" ] || fail "$f: RUNPATH is \"$runpath\""
  done
  "$prefix/bin/kelvane-cli" offset -q -o "$work/picture.png" "$bitmap" 2>"$work/png.err" ||
    fail "the installed kelvane-cli writes no PNG: $(cat "$work/png.err")"
  "$prefix/bin/kelvane-cli" score "$work/picture.png" >/dev/null 2>"$work/png.err" ||
    fail "the installed kelvane-cli reads no PNG: $(cat "$work/png.err")"
  "$prefix/bin/kelvane-cli" offset -q -o "$work/picture.jpg" "$bitmap" 2>"$work/jpg.err" ||
    fail "the installed kelvane-cli writes no JPEG: $(cat "$work/jpg.err")"
  "$prefix/bin/kelvane-cli" score "$work/picture.jpg" >/dev/null 2>"$work/jpg.err" ||
    fail "the installed kelvane-cli reads no JPEG: $(cat "$work/jpg.err")"
  # Without the module: bitmaps and PNG as ever, other formats refused with the reason.
  bare=$work/bare
  cp -a "$prefix" "$bare"
  rm "$bare/$module"
  "$bare/bin/kelvane-cli" offset -q -o "$work/bare.bmp" "$bitmap" 2>"$work/bare.err" ||
    fail "without the module, kelvane-cli writes no bitmap: $(cat "$work/bare.err")"
  "$bare/bin/kelvane-cli" score "$work/picture.png" >/dev/null 2>"$work/bare.err" ||
    fail "without the module, kelvane-cli reads no PNG: $(cat "$work/bare.err")"
  [ -x "$prefix/$(dirname "$module")/kelvane-decode" ] || fail "the picture decoder is not executable"
  if "$bare/bin/kelvane-cli" score "$work/picture.jpg" >/dev/null 2>"$work/bare.err"; then
    fail "without the module, kelvane-cli reads a JPEG"
  fi
  grep -q "picture.jpg: cannot load the picture library: .*$(basename "$module")" "$work/bare.err" ||
    fail "without the module, the JPEG's error is: $(cat "$work/bare.err")"
fi

[ $status = 0 ] && echo "installed and valid: ${#expected[@]} files under $prefix"
exit $status
