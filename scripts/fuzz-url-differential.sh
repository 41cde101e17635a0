#!/usr/bin/env bash
# Differential fuzzing of the URL parser: builds the libFuzzer target that sends every
# input through our parser and through the npm package whatwg-url, and runs it for a
# fixed time. The first inputs are the conformance data of tests/url/data. Before
# fuzzing, the target compares domain to ASCII for every code point with whatwg-url's
# (about 20 s more; DERVALON_DIFF_SWEEP=0 skips it).
#
# Usage: scripts/fuzz-url-differential.sh [seconds]   (default 60)
# Environment: CLANGXX (default clang++-14, else clang++), FUZZ_BUILD_DIR (default
# build-fuzz-url in the repository), DERVALON_NODE (default node), DERVALON_DIFF_KEEP_GOING
# (set: list every disagreement instead of stopping at the first). Exit status is non-zero
# when the build fails, or when the two parsers disagree outside the expected differences
# (Unicode versions, whatwg-url's one known defect); the input is left in the build folder.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/fuzz-common.sh
source "$repo/scripts/fuzz-common.sh"
seconds=$(fuzz_run_time fuzz-url-differential.sh 60 "${1:-}")
build="${FUZZ_BUILD_DIR:-$repo/build-fuzz-url}"
node="${DERVALON_NODE:-node}"
cxx=$(fuzz_compiler)

# whatwg-url and its dependencies, exactly as package-lock.json records them.
oracle="$repo/tests/url/differential"
if [ ! -d "$oracle/node_modules/whatwg-url" ] ||
  [ "$oracle/package-lock.json" -nt "$oracle/node_modules/.package-lock.json" ]; then
  (cd "$oracle" && npm ci --no-audit --no-fund --loglevel=error)
fi

cmake -S "$repo/url" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$cxx" -DDERVALON_URL_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzz_url_differential

corpus="$build/corpus-differential"
rm -rf "$build/seeds-differential"
"$node" "$oracle/oracle.mjs" --seeds "$build/seeds-differential" "$repo/tests/url/data"
mkdir -p "$corpus"
cd "$build"
export DERVALON_NODE="$node"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
exec "$build/tests-url/fuzz_url_differential" -max_total_time="$seconds" -seed="${DERVALON_FUZZ_SEED:-1}" -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 -dict="$repo/tests/url/fuzz_url.dict" \
  "$corpus" "$build/seeds-differential"
