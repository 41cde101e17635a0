#!/usr/bin/env bash
# The start command installs and builds only what it starts: the packages it would install
# are those of building and running (no test tools), the build it runs makes the two
# programs and no test or benchmark, and a second start does not configure again. Run with
# the repository root as the working folder.
set -euo pipefail
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
start() { DERVALON_START_DRY_RUN=1 DERVALON_BUILD_DIR="$folder/build" bash scripts/start.sh --vault; }
out=$(start)
fail() {
  echo "start script: $*" >&2
  echo "$out" >&2
  exit 1
}
packages=$(sed -n 's/^start: would install what is missing of: //p' <<<"$out")
for wanted in g++ libwebkit2gtk-4.1-dev xvfb; do
  grep -qw -- "$wanted" <<<"$packages" || fail "it would not install $wanted"
done
for unwanted in chromium clang-tidy-16 lintian libgtest-dev libbenchmark-dev; do
  if grep -qw -- "$unwanted" <<<"$packages"; then fail "it would install $unwanted"; fi
done
grep -q '^start: configuring ' <<<"$out" || fail "a fresh folder is not configured"
grep -q '^start: building dervalon dervalon-cli' <<<"$out" || fail "no progress line"
# The commands of the build: every compile and link it would run.
grep -q -- "-o dervalon " <<<"$out" || fail "dervalon is not built"
grep -q -- "-o dervalon-cli " <<<"$out" || fail "dervalon-cli is not built"
if grep -E -- ' -o (tests|bench)/' <<<"$out" >/dev/null; then
  fail "it builds tests or benchmarks: $(grep -E -o -- ' -o (tests|bench)/[^ ]*' <<<"$out" | head -3)"
fi
grep -q "^start: would start $folder/build/dervalon --vault$" <<<"$out" || fail "wrong program"
steps=$(grep -c -- ' -o ' <<<"$out")
out=$(start)
if grep -q '^start: configuring ' <<<"$out"; then fail "a configured folder is configured again"; fi
echo "start script: installs the build packages only, builds the two programs only ($steps steps), configures once"
