#!/usr/bin/env bash
# Builds and runs every benchmark under bench/ (not part of the test command).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build_dir=$(./scripts/build.sh | tail -n 1)
for b in "$build_dir"/bench/orvex_bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@"
done
