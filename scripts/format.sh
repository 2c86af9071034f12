#!/usr/bin/env bash
# Lays out every C++ file of the project with the pinned clang-format and the repository's
# .clang-format; `--check` changes nothing and fails, listing the files, when one is off.
# The version is pinned because each release of clang-format lays out some code differently.
set -euo pipefail
cd "$(dirname "$0")/.."
tool=clang-format-14
if ! command -v "$tool" >/dev/null; then
  echo "format: $tool is missing; scripts/install-deps.sh installs it" >&2
  exit 2
fi
if [ -e .git ] && command -v git >/dev/null; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t files < <(find src tools tests bench fuzz -name '*.cpp' -o -name '*.h' | sort)
fi
if [ "${1:-}" = --check ]; then
  off=()
  for f in "${files[@]}"; do
    [ -f "$f" ] || continue
    "$tool" --dry-run -Werror "$f" >/dev/null 2>&1 || off+=("$f")
  done
  if [ ${#off[@]} -ne 0 ]; then
    echo "format: ${#off[@]} file(s) are not laid out as $tool would (run scripts/format.sh):" >&2
    printf '  %s\n' "${off[@]}" >&2
    exit 1
  fi
  echo "format: ${#files[@]} files laid out as $tool would"
else
  "$tool" -i "${files[@]}"
fi
