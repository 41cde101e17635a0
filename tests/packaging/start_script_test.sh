#!/usr/bin/env bash
# The start command builds only what it starts: in a fresh build folder, the build it
# runs makes the two programs and no test or benchmark. Run with the repository root as
# the working folder.
set -euo pipefail
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
out=$(DERVALON_START_DRY_RUN=1 DERVALON_BUILD_DIR="$folder/build" bash scripts/start.sh --vault)
fail() {
  echo "start script: $*" >&2
  echo "$out" >&2
  exit 1
}
grep -q '^start: building dervalon dervalon-cli' <<<"$out" || fail "no progress line"
# The commands of the build: every compile and link it would run.
grep -q -- "-o dervalon " <<<"$out" || fail "dervalon is not built"
grep -q -- "-o dervalon-cli " <<<"$out" || fail "dervalon-cli is not built"
if grep -E -- ' -o (tests|bench)/' <<<"$out" >/dev/null; then
  fail "it builds tests or benchmarks: $(grep -E -o -- ' -o (tests|bench)/[^ ]*' <<<"$out" | head -3)"
fi
grep -q "^start: would start $folder/build/dervalon --vault$" <<<"$out" || fail "wrong program"
echo "start script: builds the two programs only ($(grep -c -- ' -o ' <<<"$out") steps)"
