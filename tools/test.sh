#!/usr/bin/env bash
# The test command: set-up, then the normal build, the ASan/UBSan build and the TSan build of
# the engine and map tests, each configured once, built and run with ctest; then the fuzzers.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash tools/setup.sh

jobs=$(nproc)
# The tests mostly wait on sockets, timers and child processes: on a small machine at least four
# run at once (the builds use one job a core).
test_jobs=$(( jobs < 4 ? 4 : jobs ))
# One cache for every clone on this machine: paths are taken relative to the clone.
export CCACHE_DIR="${CCACHE_DIR:-${HOME:-/root}/.cache/orv-ccache}"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE=5G
export CTEST_OUTPUT_ON_FAILURE=1
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

# Ninja starts a target's compiles before the libraries it links are built, which keeps every
# core busy. Line tables only (-g1): reports and backtraces keep file and line, and the builds
# compile about a fifth faster than with full debug information. The sanitizer builds are clang's,
# which compiles them in two thirds to four fifths of g++'s time with the same checks (the normal
# build stays g++'s: both compilers' warnings are errors): TSan at -O1, as TSan advises; ASan/UBSan at
# -O0 (a third less compile time than -O1), whose tests (which mostly wait on sockets and timers)
# take no longer.
configure() {  # folder, optimisation, extra options
  local dir=$1 opt=$2; shift 2
  local flags="$opt -g1 -DNDEBUG"
  grep -qs '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$dir/CMakeCache.txt" || rm -rf "$dir"  # another generator's
  local want have  # another compiler's
  want=$(printf '%s\n' "$@" | sed -n 's/^-DCMAKE_CXX_COMPILER=//p')
  have=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$dir/CMakeCache.txt" 2>/dev/null || true)
  [ "$(basename "${have:-none}")" = "${want:-c++}" ] || rm -rf "$dir"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_WERROR=ON \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" \
    "$@" > "$dir.configure.log" 2>&1 \
    || { cat "$dir.configure.log"; exit 1; }
}

# The next stage's build runs at the lowest priority while a stage's tests run (they mostly wait
# on sockets and timers); its output is shown when the stage starts.
background=""
trap '[ -n "$background" ] && kill -- "-$background" 2>/dev/null; true' EXIT
start_build() {  # log, command...
  local log=$1; shift
  setsid -w nice -n 19 "$@" > "$log" 2>&1 &
  background=$!
}
finish_build() {  # log
  local log=$1 rc=0
  wait "$background" || rc=$?
  background=""
  cat "$log"
  [ "$rc" = 0 ] || { echo "build failed ($rc)"; exit 1; }
}

step() { echo; echo "== $* (at $SECONDS s)"; }

step "layers, declarations, format and scripts"
bash tools/check-layers.sh
bash tools/check-declared.sh
bash tools/check-format.sh

step "normal build"
mkdir -p build
configure build/normal -O2
cmake --build build/normal -j"$jobs"
# The sanitizer stages build only the programs their tests run (and what those need).
configure build/asan -O0 -DORV_SANITIZE=address,undefined -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
mapfile -t programs < <(python3 tools/test-programs.py build/asan -LE nosan)
start_build build/asan.build.log cmake --build build/asan -j"$jobs" -- "${programs[@]}"
(cd build/normal && ctest -j"$test_jobs" --timeout 600)

step "address and undefined-behaviour sanitizer build"
finish_build build/asan.build.log
configure build/tsan -O1 -DORV_SANITIZE=thread -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
mapfile -t programs < <(python3 tools/test-programs.py build/tsan -L tsan)
start_build build/tsan.build.log cmake --build build/tsan -j"$jobs" -- "${programs[@]}"
(cd build/asan && ctest -j"$test_jobs" --timeout 900 -LE nosan)

step "thread sanitizer build (engine, maps, queues)"
finish_build build/tsan.build.log
start_build build/fuzz.build.log env FUZZ_BUILD_ONLY=1 tests/fuzz/run-fuzzers.sh build/fuzz
(cd build/tsan && ctest -j"$test_jobs" --timeout 900 -L tsan)

step "fuzzers"
finish_build build/fuzz.build.log
tests/fuzz/run-fuzzers.sh build/fuzz "${FUZZ_SECONDS:-30}"

echo
echo "all test builds passed ($SECONDS s)"
