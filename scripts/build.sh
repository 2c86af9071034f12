#!/usr/bin/env bash
# Configures and builds Orvex through a preset of CMakePresets.json, where the configurations are
# described (build folder, build type, sanitizers, fuzzing).
#   scripts/build.sh                        normal build (preset plain, build/)
#   scripts/build.sh --sanitize=address,undefined
#   scripts/build.sh --sanitize=thread      (presets address-undefined and thread, build-<name>/)
#   scripts/build.sh --preset=release       any other preset: release, fuzz, package...
# ORVEX_BUILD_DIR chooses another build folder. -DVAR=VALUE arguments are added to the preset's
# settings when the folder is first configured. Extra arguments after -- go to the build tool
# (for example a target name).
set -euo pipefail
cd "$(dirname "$0")/.."

preset=plain
configure=()
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitize=*) preset="${1#--sanitize=}"; preset="${preset//,/-}" ;;
    --preset=*) preset="${1#--preset=}" ;;
    -D?*) configure+=("$1") ;;
    --) shift; extra=("$@"); break ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
  shift
done
presets=$(cmake --list-presets=configure)
if ! grep -q "^  \"$preset\"" <<<"$presets"; then
  echo "no configure preset '$preset' in CMakePresets.json:" >&2
  echo "$presets" >&2
  exit 2
fi

# The preset's own folder (build/ for plain, build-<preset>/ for the others, as CMakePresets.json
# names them) unless ORVEX_BUILD_DIR says otherwise.
build_dir="${ORVEX_BUILD_DIR:-}"
if [ -z "$build_dir" ]; then
  if [ "$preset" = plain ]; then build_dir=build; else build_dir="build-$preset"; fi
fi

# Progress and errors go to standard error; standard output carries only the build folder,
# for the scripts that call this one.
if command -v ccache >/dev/null 2>&1; then
  # Several build folders (normal, sanitizers) share one cache; paths are kept relative to the
  # source folder so that a hit in one folder serves the others.
  configure+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$PWD"
  # Debug information names the build folder; leaving it out of the hash lets a clone or worktree
  # at another path reuse what was compiled elsewhere.
  export CCACHE_NOHASHDIR=1
fi
if [ ! -f "$build_dir/build.ninja" ]; then
  cmake --preset "$preset" -B "$build_dir" "${configure[@]}" >&2
fi
cmake --build "$build_dir" -- "${extra[@]}" >&2
echo "$build_dir"
