# Shared by the fuzz scripts, which source it: the run time they were given and the
# clang they build with.

# Prints the run time in seconds: `given`, else `default`. Ends the script with status
# 2 when it is not a whole number of seconds.
#   seconds=$(fuzz_run_time script-name default "${1:-}")
fuzz_run_time() {
  local seconds="${3:-$2}"
  if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
    echo "$1: the run time must be a whole number of seconds, got '$seconds'" >&2
    exit 2
  fi
  echo "$seconds"
}

# Prints the C++ compiler for libFuzzer: CLANGXX, else clang++-14, else clang++.
fuzz_compiler() {
  if [ -n "${CLANGXX:-}" ]; then
    echo "$CLANGXX"
  elif command -v clang++-14 >/dev/null; then
    echo clang++-14
  else
    echo clang++
  fi
}
