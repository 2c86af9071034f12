#!/usr/bin/env bash
# Builds and runs the benchmarks under bench/ (not part of the test command), family by family
# (bench/<family>/, see bench/README.md):
#   scripts/bench.sh                     every family: micro, pipeline, station, sidetone, logger, receive
#   scripts/bench.sh --family=station    one family (repeatable)
# Other arguments go to every benchmark. The soak is run by bench/soak/soak_bench.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
families=()
args=()
for a in "$@"; do
  case "$a" in
    --family=*) families+=("${a#--family=}") ;;
    *) args+=("$a") ;;
  esac
done
[ ${#families[@]} -gt 0 ] || families=(micro pipeline station sidetone logger receive)
./scripts/install-deps.sh
build_dir=$(./scripts/build.sh | tail -n 1)
for family in "${families[@]}"; do
  if [ ! -d "bench/$family" ]; then
    echo "bench: no family '$family' under bench/" >&2
    exit 2
  fi
  for b in "$build_dir/bench/$family"/orvex_bench_*; do
    [ -x "$b" ] || continue
    echo "== $family/$(basename "$b")"
    "$b" "${args[@]}"
  done
done
