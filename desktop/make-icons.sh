#!/bin/sh
# Renders the desktop icon, icons/quire.svg, at the hicolor theme's fixed
# sizes (icons/SIZE/quire.png) for desktops that do not draw the SVG.
# Needs rsvg-convert (librsvg2-bin). The PNG files are committed; run this
# again only after changing the drawing: ./desktop/make-icons.sh
set -eu
here=$(cd "$(dirname "$0")" && pwd)
for size in 16 24 32 48 64 128 256 512; do
    mkdir -p "$here/icons/$size"
    rsvg-convert --width "$size" --height "$size" "$here/icons/quire.svg" > "$here/icons/$size/quire.png"
done
