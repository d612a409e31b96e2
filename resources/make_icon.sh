#!/bin/sh
# Draws the application icon (a schematic sheet with a chip and an upward
# arrow) at 16, 32, 48 and 256 px and packs it into lumo.ico. Needs
# ImageMagick; the result is committed, so builds do not.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert -size 256x256 xc:none \
  -fill '#1f6f8b' -draw 'roundrectangle 8,8 247,247 44,44' \
  -fill '#f4f1e8' -draw 'polygon 56,40 164,40 204,80 204,216 56,216' \
  -fill '#d8d2bf' -draw 'polygon 164,40 204,80 164,80' \
  -fill '#2b2b2b' -draw 'rectangle 88,112 152,176' \
  -stroke '#2b2b2b' -strokewidth 8 \
  -draw 'line 72,124 88,124' -draw 'line 72,144 88,144' -draw 'line 72,164 88,164' \
  -draw 'line 152,124 168,124' -draw 'line 152,144 168,144' -draw 'line 152,164 168,164' \
  -stroke none -fill '#f39c34' -draw 'polygon 120,52 150,88 132,88 132,104 108,104 108,88 90,88' \
  "$work/256.png"
for size in 16 32 48; do
  convert "$work/256.png" -resize ${size}x${size} "$work/$size.png"
done
convert "$work/16.png" "$work/32.png" "$work/48.png" "$work/256.png" "$here/lumo.ico"
