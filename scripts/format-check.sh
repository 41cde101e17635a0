#!/usr/bin/env bash
# Checks that every tracked C and C++ file is laid out as the repository's .clang-format
# says; fails, naming the files and lines, when one is not. Changes nothing.
#   scripts/format-check.sh
# To lay a file out: clang-format -i FILE.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "format: clang-format is missing (scripts/deps.sh)" >&2; exit 2; }

mapfile -t files < <(git ls-files -- '*.cpp' '*.hpp' '*.c' '*.h')
if ((${#files[@]} == 0)); then
  echo "format: no tracked C or C++ file" >&2
  exit 2
fi
if ! clang-format --style=file --dry-run --Werror "${files[@]}"; then
  echo "format: the files above differ from .clang-format (clang-format -i FILE lays one out)" >&2
  exit 1
fi
echo "format: ${#files[@]} files clean"
