#!/bin/bash
# Makes resources/skin_default.jpg, the default skin: light brushed steel with a faint blue
# cast, 552 x 123 pixels (the main window's size, so it covers the window once). Dark enough
# at no place to hide the buttons' black captions, light enough that the black text boxes,
# the blue tracks and the red thumbs stand out. Needs ImageMagick; the noise is seeded, so
# the same ImageMagick makes the same picture.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/resources/skin_default.jpg}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Horizontal brush streaks: random grey noise smeared sideways, kept to a narrow band of greys.
convert -size 652x123 xc:gray50 -seed 1975 +noise Random -colorspace Gray \
  -motion-blur 0x40+0 -crop 552x123+50+0 +repage \
  -auto-level +level 37%,63% "$work/streaks.png"
# The light: brighter along the top, a little darker towards the bottom edge.
convert -size 552x123 gradient:'#eef2f6'-'#aeb9c6' "$work/light.png"
# The streaks laid over the light, with a faint blue cast.
convert "$work/light.png" "$work/streaks.png" -compose Overlay -composite \
  -fill '#3a5f8a' -colorize 7% \
  -quality 90 -sampling-factor 1x1 -strip "$out"
echo "wrote $out"
