#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Pass --sanitize=... to test a
# sanitizer build instead (see scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build_dir=$(./scripts/build.sh "$@" | tail -n 1)
cd "$build_dir"
ctest --output-on-failure --timeout 600 -j "$(nproc)"
