#!/usr/bin/env bash
# Builds the libFuzzer targets for the vault's index reader and the host command
# arguments reader with clang under AddressSanitizer, in their own build folder,
# and runs each for a fixed time.
#
# Usage: scripts/fuzz-vault.sh [seconds per target]   (default 30)
# Environment: CLANGXX (default clang++-14, else clang++), FUZZ_BUILD_DIR (default
# build-fuzz-vault in the repository). Exit status is non-zero when the build fails or a
# fuzzer finds a crash or a broken check; the crashing input is left in the build folder.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/fuzz-common.sh
source "$repo/scripts/fuzz-common.sh"
seconds=$(fuzz_run_time fuzz-vault.sh 30 "${1:-}")
build="${FUZZ_BUILD_DIR:-$repo/build-fuzz-vault}"
cxx=$(fuzz_compiler)

cmake -S "$repo/tests/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build "$build" --target fuzz_index fuzz_arguments

# Seeds: a valid index with an unknown nested member, and typical argument objects.
mkdir -p "$build/corpus-index" "$build/corpus-arguments"
cat >"$build/corpus-index/seed-1" <<'JSON'
[
  {
    "id": "0f8fad5b-d9cb-469f-a165-70867728950e",
    "name": "rapor ş.pdf",
    "size": 1234,
    "created_at": "unix:1700000000",
    "salt": "AAECAwQFBgcICQoLDA0ODw==",
    "iv": "AAECAwQFBgcICQoL",
    "sha256": "aaaa",
    "cipher_file": "0f8fad5b-d9cb-469f-a165-70867728950e.vault",
    "extra": [{"a": [1, 2.5e3, null, true]}]
  }
]
JSON
printf '[]' >"$build/corpus-index/seed-2"
printf '{"path":"/home/me/rapor.pdf","passphrase":"uzun bir parola"}' >"$build/corpus-arguments/seed-1"
printf '{"id":"x","passphrase":"p\\u00e7","destinationDir":"/tmp","n":[1,{"a":false}]}' \
  >"$build/corpus-arguments/seed-2"

cd "$build"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
status=0
for target in index arguments; do
  echo "== fuzz_$target for ${seconds}s"
  "$build/fuzz_$target" -max_total_time="$seconds" -seed="${DERVALON_FUZZ_SEED:-1}" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 "$build/corpus-$target" || status=$?
  [ "$status" -eq 0 ] || break
done
exit "$status"
