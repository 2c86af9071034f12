#!/usr/bin/env bash
# Renders the PNG sizes desktop environments look for from orvex.svg. The PNGs are committed, so
# building and packaging need no SVG renderer; run this after changing the SVG. The install
# names them after the application ID (ORVEX_APP_ID in the top CMakeLists.txt).
# Needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "hicolor/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" orvex.svg -o "hicolor/${size}x${size}/apps/orvex.png"
done
