#!/usr/bin/env bash
# The Debian package as make package builds it: lintian finds no error in
# it; its man pages and changelog are compressed, its copyright file is in
# the machine-readable format; its description and the AppStream metadata
# name the formats read and written as the formats table has them.
# Usage: package_test.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb=$(ls "$work"/kelvane_*.deb)

status=0
fail() { echo "FAIL: $*" >&2; status=1; }
lintian "$deb" >"$work/lintian.log" 2>&1 || true
if grep '^E:' "$work/lintian.log"; then fail "lintian reports errors"; fi

contents=$(dpkg-deb -c "$deb")
for file in usr/share/man/man1/kelvane.1.gz usr/share/man/man1/kelvane-cli.1.gz usr/share/doc/kelvane/changelog.gz \
            usr/share/doc/kelvane/copyright; do
  grep -q " \./$file\$" <<<"$contents" || fail "no $file in the package"
done
grep -q 'man1/.*\.1$' <<<"$contents" && fail "an uncompressed man page"
mkdir "$work/tree"
dpkg-deb -x "$deb" "$work/tree"
head -1 "$work/tree/usr/share/doc/kelvane/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not machine-readable"
zcat "$work/tree/usr/share/doc/kelvane/changelog.gz" | head -1 | grep -q '^kelvane (' || fail "the changelog"

# The one sentence of the formats, from the build's formats table, in both.
formats=$(cat "$build/data/formats.txt")
grep -q 'PSD and DDS are read only' <<<"$formats" || fail "PSD and DDS are not listed as read only: $formats"
description=$(dpkg-deb -f "$deb" Description | sed -n '2,$p' | sed 's/^ //' | tr '\n' ' ')
grep -qF "$formats" <<<"$description" || fail "the description does not say: $formats"
grep -qF "$formats" "$work/tree/usr/share/metainfo/org.kelvane.Kelvane.metainfo.xml" ||
  fail "the AppStream metadata does not say: $formats"
grep -qi 'PSD, DDS[^.]*read and written' <<<"$description" && fail "the description says PSD and DDS are written"
[ $status = 0 ] && echo "package: lintian clean of errors; $formats"
exit $status
