#!/usr/bin/env bash
# Configures and builds Orvex into build/ (or build-<sanitizers>/ with --sanitize=...).
#   scripts/build.sh                        normal build
#   scripts/build.sh --sanitize=address,undefined
#   scripts/build.sh --sanitize=thread
# Extra arguments after -- go to the build tool (for example a target name).
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=""
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitize=*) sanitize="${1#--sanitize=}" ;;
    --) shift; extra=("$@"); break ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
  shift
done

build_dir="${ORVEX_BUILD_DIR:-build}"
if [ -n "$sanitize" ]; then
  build_dir="${ORVEX_BUILD_DIR:-build-${sanitize//,/-}}"
fi

# Progress and errors go to standard error; standard output carries only the build folder,
# for the scripts that call this one.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  # Several build folders (normal, sanitizers) share one cache; paths are kept relative to the
  # source folder so that a hit in one folder serves the others.
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$PWD"
  # Debug information names the build folder; leaving it out of the hash lets a clone or worktree
  # at another path reuse what was compiled elsewhere.
  export CCACHE_NOHASHDIR=1
fi
if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DORVEX_SANITIZE="${sanitize//,/;}" "${launcher[@]}" >&2
fi
cmake --build "$build_dir" -- "${extra[@]}" >&2
echo "$build_dir"
