#!/usr/bin/env bash
# The test command: set-up, then the normal build, the ASan/UBSan build and the TSan build of
# the engine and map tests, each configured once, built and run with ctest; then the fuzzers.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash tools/setup.sh

jobs=$(nproc)
# One cache for every clone on this machine: paths are taken relative to the clone.
export CCACHE_DIR="${CCACHE_DIR:-${HOME:-/root}/.cache/orv-ccache}"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE=5G
export CTEST_OUTPUT_ON_FAILURE=1
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

# Line tables only (-g1): sanitizer reports and backtraces keep file and line, and the builds
# compile about a fifth faster than with full debug information.
debug_flags="-O2 -g1 -DNDEBUG"

configure() {  # folder, extra options
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_WERROR=ON \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$debug_flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$debug_flags" \
    "$@" > "$dir.configure.log" 2>&1 \
    || { cat "$dir.configure.log"; exit 1; }
}

step() { echo; echo "== $*"; }

step "layers, format and scripts"
bash tools/check-layers.sh
bash tools/check-format.sh

step "normal build"
mkdir -p build
configure build/normal
cmake --build build/normal -j"$jobs"
(cd build/normal && ctest -j"$jobs" --timeout 600)

step "address and undefined-behaviour sanitizer build"
configure build/asan -DORV_SANITIZE=address,undefined
cmake --build build/asan -j"$jobs"
(cd build/asan && ctest -j"$jobs" --timeout 900 -LE nosan)

step "thread sanitizer build (engine, maps, queues)"
configure build/tsan -DORV_SANITIZE=thread
cmake --build build/tsan -j"$jobs" --target orv_tsan_tests
(cd build/tsan && ctest -j"$jobs" --timeout 900 -L tsan)

if [ -x tests/fuzz/run-fuzzers.sh ]; then
  step "fuzzers"
  tests/fuzz/run-fuzzers.sh build/fuzz "${FUZZ_SECONDS:-30}"
fi

echo
echo "all test builds passed"
