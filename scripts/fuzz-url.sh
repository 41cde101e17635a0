#!/usr/bin/env bash
# Builds the URL parser's libFuzzer target with clang under AddressSanitizer, in its own
# build folder, and runs it for a fixed time.
#
# Usage: scripts/fuzz-url.sh [seconds]   (default 60)
# Environment: CLANGXX (default clang++-14, else clang++), FUZZ_BUILD_DIR (default
# build-fuzz-url in the repository). Exit status is non-zero when the build fails or the
# fuzzer finds a crash or a broken check; the crashing input is left in the build folder.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/fuzz-common.sh
source "$repo/scripts/fuzz-common.sh"
seconds=$(fuzz_run_time fuzz-url.sh 60 "${1:-}")
build="${FUZZ_BUILD_DIR:-$repo/build-fuzz-url}"
cxx=$(fuzz_compiler)

# The module's CMakeLists.txt, configured on its own, builds just the parser core and the
# fuzzer; the rest of the project is not configured.
cmake -S "$repo/url" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$cxx" -DDERVALON_URL_FUZZ=ON -DDERVALON_WERROR=ON >/dev/null
cmake --build "$build" --target fuzz_url

corpus="$build/corpus"
mkdir -p "$corpus"
# A few seeds that reach each kind of host, credentials, ports and file paths at once.
seed=0
for url in 'https://user:pa%20ss@EXAMPLE.com:8080/a/../b?q=1#f' 'http://0x7f.1/' \
  'ws://[::ffff:192.0.2.128]:81/' 'sc://opaque%20host/p?q' 'file:///C|/x/../y' \
  'https://b\xc3\xbccher.de/' 'mailto:a@b?subject=x' 'blob:https://a.example/uuid'; do
  seed=$((seed + 1))
  printf '%b' "$url" >"$corpus/seed-$seed"
done
cd "$build"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
exec "$build/tests-url/fuzz_url" -max_total_time="$seconds" -seed="${DERVALON_FUZZ_SEED:-1}" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -dict="$repo/tests/url/fuzz_url.dict" "$corpus"
