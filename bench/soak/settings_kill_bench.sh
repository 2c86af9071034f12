#!/usr/bin/env bash
# Kill during save, 1,000 trials (or the number given): a helper saves the three settings files
# in a loop as the windows do and is killed with SIGKILL at random moments; after each kill the
# files are checked (torn, mixed generations) and the next start must leave no temporary.
#   bench/soak/settings_kill_bench.sh [TRIALS]
# The build folder is $ORVEX_BUILD_DIR (default build). Prints the figures line of the test.
set -euo pipefail
cd "$(dirname "$0")/../.."
trials="${1:-1000}"
build_dir=$(./scripts/build.sh -- orvex_domain_files_tests orvex_settings_save_loop | tail -n 1)
start=$(date +%s)
ORVEX_SETTINGS_KILL_TRIALS="$trials" "$build_dir/tests/orvex_domain_files_tests" \
  --gtest_filter='SettingsKillTest.*' | grep -E '^kill during save|FAILED|OK \]'
echo "elapsed: $(( $(date +%s) - start )) s, load average: $(cut -d' ' -f1-3 /proc/loadavg)"
