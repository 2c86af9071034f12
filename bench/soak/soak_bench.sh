#!/usr/bin/env bash
# The soak: orvex keying a held paddle at a 1 ms tick against orvex-keyd (real-time priority)
# for 30 minutes, idle and then with a CPU hog on one core (see bench/soak/soak_main.cpp).
#   bench/soak/soak_bench.sh [MINUTES]          both runs, MINUTES each (default 30)
#   bench/soak/soak_bench.sh MINUTES idle|hog   one of them
# The build folder is $ORVEX_BUILD_DIR (default build). Not part of the test command.
set -euo pipefail
cd "$(dirname "$0")/../.."
minutes="${1:-30}"
which="${2:-both}"
build_dir=$(./scripts/build.sh -- orvex_soak | tail -n 1)
if [ "$which" = idle ] || [ "$which" = both ]; then
  echo "== idle"
  "$build_dir/bench/soak/orvex_soak" --minutes "$minutes"
fi
if [ "$which" = hog ] || [ "$which" = both ]; then
  echo "== CPU hog on core 0"
  "$build_dir/bench/soak/orvex_soak" --minutes "$minutes" --hog
fi
