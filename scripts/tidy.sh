#!/usr/bin/env bash
# Runs clang-tidy 16 with the repository's .clang-tidy over every C++ source file of the
# repository that the build in the given folder (default build/) compiles, and fails on
# any finding. Generated files and everything under the build folder are left out; the
# project's own headers are checked through the files that include them.
#   scripts/tidy.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build_dir=${1:-build}
database="$build_dir/compile_commands.json"
if [[ ! -f $database ]]; then
  echo "tidy: no $database; configure the build first (scripts/build.sh $build_dir)" >&2
  exit 2
fi
for tool in clang-tidy-16 run-clang-tidy-16; do
  command -v "$tool" >/dev/null || { echo "tidy: $tool is missing (scripts/deps.sh)" >&2; exit 2; }
done

# The tracked C++ sources that the build compiles.
mapfile -t files < <(
  comm -12 <(git ls-files -- '*.cpp' | sed "s|^|$root/|" | sort) \
    <(python3 -c 'import json, sys
for entry in json.load(open(sys.argv[1])):
    print(entry["file"])' "$database" | sort -u)
)
if ((${#files[@]} == 0)); then
  echo "tidy: no tracked source file in $database" >&2
  exit 2
fi

# Headers count when they live in one of the repository's own top-level folders; the
# build folder's generated headers do not.
folders=$(git ls-tree -d --name-only HEAD | grep -vx "$(basename "$build_dir")" | paste -sd '|')
header_filter="^$root/($folders)/"

# clang 16 knows C++23 as c++2b, and reports __cpp_concepts as 201907 although it
# implements what libstdc++ 12's <expected> asks for; without these three arguments
# <expected> is empty for it.
extra=(-extra-arg=-std=c++2b -extra-arg=-U__cpp_concepts -extra-arg=-D__cpp_concepts=202002L)

echo "tidy: ${#files[@]} files"
started=$SECONDS
output=$(mktemp)
trap 'rm -f "$output"' EXIT
status=0
run-clang-tidy-16 -quiet -p "$build_dir" -j "${DERVALON_TIDY_JOBS:-$(nproc)}" \
  -header-filter="$header_filter" "${extra[@]}" "${files[@]}" >"$output" 2>&1 || status=$?
# run-clang-tidy prints each file's command line and clang-tidy's counts of the
# suppressed warnings; only the findings are worth showing.
grep -vE '^(clang-tidy-16 |[0-9]+ warnings? (and [0-9]+ errors? )?generated|Suppressed [0-9]+ warnings|Use -header-filter|Running clang-tidy|Enabled checks)' \
  "$output" || true
echo "tidy: $((SECONDS - started)) s"
if ((status != 0)) || grep -qE '(error|warning): ' "$output"; then
  echo "tidy: findings above" >&2
  exit 1
fi
echo "tidy: clean"
