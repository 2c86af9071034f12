#!/usr/bin/env bash
# Installs what is missing, builds and starts Orvex.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build_dir=$(./scripts/build.sh | tail -n 1)
if [ -x "$build_dir/src/app/orvex" ]; then
  exec "$build_dir/src/app/orvex" "$@"
fi
echo "The windows are not built yet; the keying core and its tests are: run scripts/test.sh."
