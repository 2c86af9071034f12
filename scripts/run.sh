#!/usr/bin/env bash
# Installs what is missing, builds and starts Orvex.
#
#   ./scripts/run.sh             with no USB-IO board plugged in: the demo (scripts/demo.sh):
#                                a keying server on this machine and Orvex on the virtual
#                                board, keyed with the Ctrl keys or the keyboard window;
#                                with a board plugged in: Orvex as usual
#   ./scripts/run.sh --demo      the demo, board or not
#   ./scripts/run.sh --real [ARGS...]
#                                Orvex as usual, ARGS passed on (for example --config-dir DIR)
#   ./scripts/run.sh ARGS...     any other arguments: Orvex as usual with ARGS
#
# Orvex needs a display. Without one: xvfb-run -a ./scripts/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."


# A USB-IO board (vendor 0x1352, product 0x0120 or 0x0121) on the USB bus?
board_plugged_in() {
  local dev
  for dev in /sys/bus/usb/devices/*; do
    [ -r "$dev/idVendor" ] && [ -r "$dev/idProduct" ] || continue
    if [ "$(cat "$dev/idVendor")" = "1352" ]; then
      case "$(cat "$dev/idProduct")" in 0120|0121) return 0 ;; esac
    fi
  done
  return 1
}

mode=auto
case "${1:-}" in
  --real) mode=real; shift ;;
  --demo) mode=demo; shift ;;
  "") ;;
  *) mode=real ;;
esac
if [ "$mode" = auto ]; then
  if board_plugged_in; then mode=real; else mode=demo; fi
fi

./scripts/install-deps.sh
echo "Building Orvex (the first build takes a few minutes)..." >&2
build_dir=$(./scripts/build.sh -- orvex orvex-keyd | tail -n 1)

# Built either way, so that a later run under a display starts at once.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<'TEXT'
Orvex is a desktop program and there is no display here (neither DISPLAY nor WAYLAND_DISPLAY
is set). Run it from a desktop session, or under a virtual display:

    xvfb-run -a ./scripts/run.sh

(xvfb-run is in the package xvfb, which scripts/install-deps.sh installs.)
TEXT
  exit 1
fi

if [ "$mode" = demo ]; then
  exec ./scripts/demo.sh --build-dir "$build_dir" "$@"
fi
exec "$build_dir/src/orvex" "$@"
