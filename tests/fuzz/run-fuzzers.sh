#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang-14 (ASan + UBSan) into BUILD_DIR and runs each
# for SECONDS seconds over its seed corpus. Fails on any crash, leak, hang or sanitizer report.
# Usage: tests/fuzz/run-fuzzers.sh BUILD_DIR [SECONDS]; FUZZ_BUILD_ONLY=1 only builds them.
set -eu
if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [SECONDS]" >&2
  exit 2
fi
build=$1
seconds=${2:-30}
src=$(cd "$(dirname "$0")/../.." && pwd)
corpus=$src/tests/fuzz/corpus
mkdir -p "$build"
build=$(cd "$build" && pwd)
grep -qs '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$build/CMakeCache.txt" || rm -rf "${build:?}"/*  # another generator's

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DORV_FUZZ=ON -DORV_SANITIZE=address,undefined \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >"$build/fuzz-configure.log" 2>&1 ||
  { cat "$build/fuzz-configure.log"; exit 1; }
cmake --build "$build" -j"$(nproc)" --target orv_fuzzers
[ "${FUZZ_BUILD_ONLY:-0}" = 1 ] && exit 0

status=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# The harnesses are single-threaded: they run side by side, each in a folder of its own for its
# corpus and its artifacts, and are reported one after another in name order.
names=()
for exe in "$build"/tests/fuzz/fuzz_*; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe")
  names+=("$name")
  mkdir -p "$work/$name/corpus" "$work/$name/artifacts"
  seeds=()
  [ -d "$corpus/$name" ] && seeds=("$corpus/$name")
  (cd "$work/$name" && "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$work/$name/artifacts/" "$work/$name/corpus" "${seeds[@]}" \
    >"$work/$name.log" 2>&1 && echo 0 >"$work/$name.rc" || echo 1 >"$work/$name.rc") &
done
wait
for name in "${names[@]}"; do
  echo "== $name: $seconds s"
  if [ "$(cat "$work/$name.rc")" != 0 ]; then
    echo "FAILED: $name"
    tail -n 60 "$work/$name.log"
    mkdir -p "$build/fuzz-failures/$name"
    cp "$work/$name/artifacts/"* "$build/fuzz-failures/$name/" 2>/dev/null || true
    status=1
  else
    grep -E "stat::number_of_executed_units|stat::new_units_added" "$work/$name.log" | sed "s/^/   /"
  fi
done
exit $status
