#!/usr/bin/env bash
# Draws the window icon: 32×32 RGBA pixels, 4096 bytes, no header (the shell wraps them in a
# pixbuf). Drawn at 128×128 and scaled down so the edges are smooth. Usage: make-icon.sh OUT
set -euo pipefail
out=${1:?usage: make-icon.sh OUT}
convert -size 128x128 xc:none \
  -fill '#3b5bdb' -draw 'roundrectangle 4,4 123,123 28,28' \
  -fill none -stroke white -strokewidth 14 -draw 'circle 60,60 60,28' \
  -strokewidth 16 -draw 'line 74,74 100,100' \
  -resize 32x32 -depth 8 "RGBA:$out.tmp"
size=$(stat -c %s "$out.tmp")
if [ "$size" != 4096 ]; then
  echo "make-icon: expected 4096 bytes, got $size" >&2
  exit 1
fi
mv "$out.tmp" "$out"
