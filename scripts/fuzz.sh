#!/usr/bin/env bash
# Builds the fuzz targets under fuzz/ with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in a build folder of their own (the preset fuzz, through
# scripts/build.sh), then runs each for SECONDS (default 60) on its seed corpus and prints the
# executions per target. ORVEX_FUZZ_CXX names another clang.
#   scripts/fuzz.sh [SECONDS] [TARGET...]        e.g. scripts/fuzz.sh 5, scripts/fuzz.sh 600 ini
# Build folder: $ORVEX_FUZZ_BUILD_DIR (default build-fuzz). New inputs found go to
# <build>/fuzz-corpus/<target>/ (the seeds in fuzz/corpus/ are only read); an input that breaks
# an invariant or crashes is kept as <build>/fuzz-artifacts/<target>/crash-... and the script
# fails. Exits 0 without doing anything (with a note) when clang with libFuzzer is missing, or
# when SECONDS is 0. ORVEX_FUZZ_SEED fixes libFuzzer's random seed (default: a new one per run);
# ORVEX_FUZZ_MAX_LEN caps the inputs it makes (default: libFuzzer's choice, from the corpus): a
# corpus grown large makes every input large and the run slow.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
[ $# -gt 0 ] && shift
build_dir="${ORVEX_FUZZ_BUILD_DIR:-build-fuzz}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh [SECONDS] [TARGET...]" >&2
  exit 2
fi
if [ "$seconds" -eq 0 ]; then
  # libFuzzer would take 0 as "no limit"; here it means "not now" (ORVEX_FUZZ_SECONDS=0).
  echo "fuzz: skipped (0 seconds)" >&2
  exit 0
fi
cxx="${ORVEX_FUZZ_CXX:-clang++}"

if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "fuzz: $cxx not found; skipped (install clang and libclang-rt-dev)" >&2
  exit 0
fi
probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
  > "$probe_dir/probe.cpp"
if ! "$cxx" -fsanitize=fuzzer,address,undefined "$probe_dir/probe.cpp" -o "$probe_dir/probe" \
     >/dev/null 2>&1; then
  echo "fuzz: $cxx cannot link libFuzzer; skipped (install libclang-rt-dev)" >&2
  exit 0
fi

# Two runs started side by side (one target each) would otherwise build in the same folder at
# once, and the build tool's outputs clash: the second waits for the first one's build.
mkdir -p "$build_dir"
exec 9>"$build_dir/.fuzz-build.lock"
flock 9
ORVEX_BUILD_DIR="$build_dir" ./scripts/build.sh --preset=fuzz -DCMAKE_CXX_COMPILER="$cxx" \
  -- orvex_fuzz_all >/dev/null
flock -u 9
exec 9>&-

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

# Each target: its found inputs first (libFuzzer adds new ones to the first folder), then the
# seeds. Leaks are not checked: Qt keeps some allocations for the whole process on purpose. Short
# allocation stacks, no fill of new blocks and a smaller quarantine make a run about twice as
# fast; a crash found is reported in full all the same (to see where a freed block was
# allocated, run its artifact again with ASAN_OPTIONS unset).
asan_options="${ASAN_OPTIONS:-detect_leaks=0:malloc_context_size=2:max_malloc_fill_size=0:quarantine_size_mb=64}"
extra_options=()
for setting in SEED:seed MAX_LEN:max_len; do
  var="ORVEX_FUZZ_${setting%%:*}"
  value="${!var:-}"
  [ -z "$value" ] && continue
  if ! [[ "$value" =~ ^[0-9]+$ ]]; then
    echo "fuzz: $var must be a number" >&2
    exit 2
  fi
  extra_options+=("-${setting#*:}=$value")
done
status=0
printf '%-16s %14s %10s %8s %s\n' target executions exec/s seconds result
for t in "${targets[@]}"; do
  exe="$build_dir/fuzz/orvex_fuzz_$t"
  if [ ! -x "$exe" ]; then
    echo "fuzz: no target $t" >&2
    status=1
    continue
  fi
  work="$build_dir/fuzz-corpus/$t"
  artifacts="$build_dir/fuzz-artifacts/$t"
  log="$build_dir/fuzz-logs/$t.log"
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  result=ok
  if ! QT_QPA_PLATFORM=offscreen ASAN_OPTIONS="$asan_options" "$exe" "$work" "fuzz/corpus/$t" \
       -max_total_time="$seconds" -print_final_stats=1 -timeout=20 -rss_limit_mb=2560 \
       -artifact_prefix="$artifacts/" "${extra_options[@]}" >"$log" 2>&1; then
    result="FAILED (see $log and $artifacts)"
    status=1
  fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  printf '%-16s %14s %10s %8s %s\n' "$t" "${execs:-?}" "${rate:-?}" "$seconds" "$result"
done
exit $status
