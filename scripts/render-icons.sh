#!/usr/bin/env bash
# Renders the application icon's PNG sizes from its SVG (hicolor/scalable)
# into data/icons/hicolor/NxN/apps/. The PNGs are kept in the tree, so a build
# needs no SVG renderer; run this after changing the SVG and commit both.
# Needs rsvg-convert (librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../data/icons"
svg=hicolor/scalable/apps/org.kelvane.Kelvane.svg
for size in 16 24 32 48 64 128 256 512; do
  out=hicolor/${size}x${size}/apps
  mkdir -p "$out"
  rsvg-convert -w "$size" -h "$size" "$svg" -o "$out/org.kelvane.Kelvane.png"
done
