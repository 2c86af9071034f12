#!/usr/bin/env bash
# The demo: Orvex on the virtual USB-IO board, keying into orvex-keyd on this machine.
#
#   ./scripts/demo.sh [--build-dir DIR] [ORVEX ARGS...]
#
# Starts orvex-keyd on 127.0.0.1:50004 (or a free port when 50004 is taken) admitting the ID
# "DEMO", then Orvex with --virtual-board and the demo settings folder
# ${XDG_CONFIG_HOME:-~/.config}/orvex-demo. On the first run that folder gets an Orvex.ini with
# the server 127.0.0.1, the port and the ID DEMO, in the electronic keyer mode ("エレキー");
# after that it is Orvex's own and keeps what you change. Then:
#   - press "接続": the log shows ">OK";
#   - key with the keyboard paddle: Left Ctrl is the dot paddle, Right Ctrl the dash paddle;
#   - or type text in the keyboard window "キーボード入力" and press "送信".
# orvex-keyd prints each key-down and key-up and the decoded text in this terminal. It is
# stopped when Orvex exits. Expects the two programs built (scripts/run.sh does that).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${ORVEX_BUILD_DIR:-build}"
if [ "${1:-}" = "--build-dir" ]; then
  build_dir="$2"
  shift 2
fi
orvex="$build_dir/src/orvex"
keyd="$build_dir/src/orvex-keyd"
for exe in "$orvex" "$keyd"; do
  if [ ! -x "$exe" ]; then
    echo "demo: $exe is not built; run ./scripts/run.sh (or scripts/build.sh)" >&2
    exit 1
  fi
done

demo_dir="${XDG_CONFIG_HOME:-$HOME/.config}/orvex-demo"
mkdir -p "$demo_dir"
keyd_log="$demo_dir/keyd.log"
keyd_port_file="$demo_dir/keyd.port"

keyd_pid=""
stop_keyd() {
  if [ -n "$keyd_pid" ] && kill -0 "$keyd_pid" 2>/dev/null; then
    kill -TERM "$keyd_pid" 2>/dev/null || true
    wait "$keyd_pid" 2>/dev/null || true
  fi
}
trap stop_keyd EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Starts orvex-keyd on $1 and sets keyd_pid and port; fails when it did not start.
port=""
start_keyd() {
  : >"$keyd_log"
  rm -f "$keyd_port_file"
  # Its report goes to this terminal and to keyd.log; the port it listens on, to keyd.port.
  "$keyd" --id DEMO --listen "$1" --port-file "$keyd_port_file" > >(tee -a "$keyd_log") 2>&1 &
  keyd_pid=$!
  local i
  for i in $(seq 1 50); do
    [ -s "$keyd_port_file" ] && port=$(cat "$keyd_port_file")
    [ -n "$port" ] && return 0
    kill -0 "$keyd_pid" 2>/dev/null || break
    sleep 0.1
  done
  keyd_pid=""
  return 1
}

if ! start_keyd 127.0.0.1:50004; then
  echo "demo: port 50004 is taken; letting the system choose one" >&2
  if ! start_keyd 127.0.0.1:0; then
    echo "demo: orvex-keyd did not start (see $keyd_log)" >&2
    exit 1
  fi
fi

ini="$demo_dir/Orvex.ini"
if [ ! -e "$ini" ]; then
  cat >"$ini" <<INI
[TargetServer]
IP=127.0.0.1
Port=$port
ID=DEMO

[KeyMode]
MODE=2
INI
elif ! grep -q "^Port=$port\$" "$ini"; then
  # Another port than last time: point the demo settings at this run's server.
  sed -i "s/^Port=.*/Port=$port/" "$ini"
fi

cat <<TEXT
Orvex demo: keying server orvex-keyd on 127.0.0.1:$port (ID DEMO), settings in $demo_dir
  1. press "接続" in the main window ("ORVEX V4.0");
  2. key with Left Ctrl (dot) and Right Ctrl (dash), or type in "キーボード入力" and press "送信";
  3. the server's report and the decoded text appear below; close Orvex to end the demo.
TEXT

status=0
"$orvex" --virtual-board --config-dir "$demo_dir" "$@" || status=$?
exit "$status"
