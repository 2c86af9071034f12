#!/usr/bin/env bash
# Pictures of Orvex's three windows for the README, taken under a virtual X display with the
# Japanese font, on the virtual board and fresh settings:
#   docs/screenshots/main-window.png, usb-io-window.png, keyboard-window.png
# Orvex grabs each window itself (its hidden --screenshot option) once the board is in use,
# then closes as "終了" would; no window manager or screen grabber is needed.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
build_dir=$(./scripts/build.sh -- orvex | tail -n 1)
out_dir="$PWD/docs/screenshots"
mkdir -p "$out_dir"
config_dir=$(mktemp -d)
trap 'rm -rf "$config_dir"' EXIT

# The windows ask for a Japanese sans serif; make sure one is there rather than boxes.
if ! fc-list :lang=ja family | grep -q .; then
  echo "screenshots: no Japanese font found (package fonts-noto-cjk)" >&2
  exit 1
fi

QT_QPA_PLATFORM=xcb timeout 60 xvfb-run -a -s "-screen 0 1920x1200x24" \
  "$build_dir/src/orvex" --virtual-board --config-dir "$config_dir" --screenshot "$out_dir"
for name in main-window usb-io-window keyboard-window; do
  test -s "$out_dir/$name.png" || { echo "screenshots: $name.png missing" >&2; exit 1; }
done
echo "screenshots: written to $out_dir"
