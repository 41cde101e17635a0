#!/usr/bin/env bash
# Renders dervalon.svg to the PNG sizes that are built into the program. The PNGs are
# committed; run this after changing the SVG. Needs ImageMagick's convert.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128; do
  convert -background none -density 300 dervalon.svg -resize "${size}x${size}" \
    -strip "PNG32:dervalon-${size}.png"
done
# The Windows programs' icon resource: every size in one .ico.
convert dervalon-16.png dervalon-24.png dervalon-32.png dervalon-48.png dervalon-64.png \
  dervalon-128.png dervalon.ico
