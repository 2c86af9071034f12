#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Pass --sanitize=... to test a
# sanitizer build instead (see scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build_dir=$(./scripts/build.sh "$@" | tail -n 1)
# The tests run through the test preset of the folder's configure preset (CMakePresets.json:
# output on failure, 600 s per test), on every core. A folder of another name (ORVEX_BUILD_DIR)
# has no preset of its own: the same settings are then given here.
case "$(realpath "$build_dir")" in
  "$PWD/build") preset=plain ;;
  "$PWD"/build-*) preset="$(basename "$build_dir")"; preset="${preset#build-}" ;;
  *) preset="" ;;
esac
test_presets=$(ctest --list-presets 2>/dev/null || true)
if [ -n "$preset" ] && grep -q "^  \"$preset\"$" <<<"$test_presets"; then
  ctest --preset "$preset" -j "$(nproc)"
else
  (cd "$build_dir" && ctest --output-on-failure --timeout 600 -j "$(nproc)")
fi
# Each fuzz target for a few seconds with clang's libFuzzer and sanitizers, on top of the replay
# of their corpora in the tests above (fuzz.sh skips itself when clang with libFuzzer is
# missing). ORVEX_FUZZ_SECONDS changes the time per target (0 skips the fuzzing). The seed is
# fixed, so that what a run of a tree finds, the next run of the same tree finds again: this is a
# gate, and a new input found only by a lucky draw would fail one run and pass the next. Looking
# for new faults is what long runs of scripts/fuzz.sh are for (ORVEX_FUZZ_SEED changes it).
ORVEX_FUZZ_SEED="${ORVEX_FUZZ_SEED:-1}" ./scripts/fuzz.sh "${ORVEX_FUZZ_SECONDS:-5}"
