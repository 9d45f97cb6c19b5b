#!/usr/bin/env bash
# Renders the page's PNG icons from the one master drawing, public/corvana.svg. Run by hand after
# the drawing changes, then `npm run pack-ico`; the results are committed, so neither the build
# nor the machine set-up needs the renderer (rsvg-convert, from Debian's librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/.."

render() {
  rsvg-convert --width "$1" --height "$1" --format png --output "$2" public/corvana.svg
}

render 128 public/favicon.png
render 180 public/apple-touch-icon.png
render 192 public/pwa-192x192.png
render 512 public/pwa-512x512.png
# The images that favicon.ico holds.
for size in 16 24 32 48 64 256; do
  render "$size" "art/favicon-$size.png"
done
