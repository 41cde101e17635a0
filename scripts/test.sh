#!/usr/bin/env bash
# Installs what is missing, builds DERVALON and runs every test:
#   0. the layout check (clang-format) and, once the regular build is configured,
#      clang-tidy over its compile database: both fail on any finding;
#   1. the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer;
#   2. the URL parser's fuzzer for a fixed time, when it is present;
#   3. the whole suite (unit and integration) on the regular build;
#   4. the Windows build (mingw-w64, scripts/build-windows.sh): its unit tests under Wine,
#      and a vault handed between dervalon-cli.exe under Wine and the Linux dervalon-cli;
#   5. a Release build of the two programs, packaged for Debian: the package is linted,
#      installed, started and removed.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each step's heading, and how long the step before it took.
step_name="" step_started=$SECONDS
step() {
  if [[ -n $step_name ]]; then echo "-- $step_name: $((SECONDS - step_started)) s"; fi
  step_name=$1 step_started=$SECONDS
  if [[ -n $step_name ]]; then echo "== $step_name"; fi
}
trap 'step ""; echo "-- whole run: $SECONDS s"' EXIT

step "Set-up (Debian packages, npm packages)"
bash scripts/deps.sh

jobs=$(nproc)

step "Layout (clang-format)"
bash scripts/format-check.sh
step "clang-tidy"
# Tests and benchmarks on, whatever the start command left in the folder's cache.
regular=(-DDERVALON_BUILD_TESTS=ON -DDERVALON_BUILD_BENCH=ON)
DERVALON_CONFIGURE_ONLY=1 bash scripts/build.sh build "${regular[@]}"
bash scripts/tidy.sh build

step "Sanitizer build (ASan + UBSan)"
DERVALON_CONFIGURE_ONLY=1 bash scripts/build.sh build-asan -DDERVALON_SANITIZE=ON \
  -DDERVALON_BUILD_BENCH=OFF
cmake --build build-asan --target unit_tests
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan -L unit --output-on-failure -j "$jobs"

step "Fuzzing (URL parser, vault index and arguments)"
bash scripts/fuzz-url.sh "${DERVALON_FUZZ_SECONDS:-30}"
bash scripts/fuzz-url-differential.sh "${DERVALON_FUZZ_SECONDS:-30}"
bash scripts/fuzz-vault.sh "${DERVALON_FUZZ_VAULT_SECONDS:-20}"

step "Regular build, all tests"
bash scripts/build.sh build "${regular[@]}"
ctest --test-dir build --output-on-failure -j "$jobs"

step "Windows build, its tests under Wine, and a vault handed between the two builds"
DERVALON_WINDOWS_TEST=1 bash scripts/build-windows.sh build-windows
bash tests/windows/interchange.sh build/dervalon-cli build-windows/dervalon-cli.exe

step "Release build and Debian package"
bash scripts/build.sh build-release -DCMAKE_BUILD_TYPE=Release -DDERVALON_BUILD_TESTS=OFF \
  -DDERVALON_BUILD_BENCH=OFF
bash scripts/package-check.sh build-release build/ui-screenshots
