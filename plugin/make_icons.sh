#!/bin/sh
# Draws the plugin's pictures with ImageMagick; the results are committed, so
# packaging does not need ImageMagick.
#   icons/lumo_{light,dark}_{24,48}.png  the schematic editor's toolbar button
#                                        (24 px, and 48 px for high-DPI screens)
#                                        for light and for dark themes
#   icon_64.png                          the Plugin and Content Manager's
#                                        picture, the application icon at 64 px
# The button is a schematic sheet with an arrow leaving it upwards: the sheet
# in the theme's line colour, the arrow in the accent colour of lumo.ico.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$here/icons"
# No time stamps or other metadata, so that drawing again changes no bytes.
png_opts="-strip -define png:exclude-chunks=date,time"

draw_button() {  # draw_button LINE_COLOUR PAPER_COLOUR OUTPUT_192PX
  convert -size 192x192 xc:none \
    -fill "$2" -stroke "$1" -strokewidth 12 \
    -draw 'polygon 30,54 122,54 162,94 162,180 30,180' \
    -fill "$1" -stroke none -draw 'polygon 116,54 122,54 162,94 162,100 116,100' \
    -stroke "$1" -strokewidth 10 \
    -draw 'line 58,118 134,118' -draw 'line 58,144 134,144' \
    -stroke none -fill '#f39c34' \
    -draw 'polygon 96,0 138,44 112,44 112,86 80,86 80,44 54,44' \
    "$3"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
draw_button '#3c3c3c' '#ffffff' "$work/light.png"
draw_button '#dcdcdc' '#3c3c3c' "$work/dark.png"
for theme in light dark; do
  for size in 24 48; do
    convert "$work/$theme.png" -filter Box -resize ${size}x${size} $png_opts \
      "PNG32:$here/icons/lumo_${theme}_${size}.png"
  done
done
convert "$here/../resources/lumo.ico[3]" -resize 64x64 $png_opts "PNG32:$here/icon_64.png"
