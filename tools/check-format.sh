#!/usr/bin/env bash
# Fails when a C++ file the project tracks is not formatted as .clang-format says, or when a
# script under tools/ (or the fuzz runner) does not pass shellcheck.
# With --fix, formats the C++ files in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <(git ls-files -- '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${sources[@]}"
  exit 0
fi
if ! clang-format --dry-run -Werror "${sources[@]}" 2> /tmp/orv-format.$$; then
  grep -E '^[^ ].*: error:' /tmp/orv-format.$$ | cut -d: -f1 | sort -u | sed 's/^/not formatted: /'
  rm -f /tmp/orv-format.$$
  echo "format check: run 'bash tools/check-format.sh --fix'"
  exit 1
fi
rm -f /tmp/orv-format.$$
mapfile -t scripts < <(git ls-files -- 'tools/*.sh' 'tests/*.sh' 'bench/*.sh' '.ci/run')
shellcheck "${scripts[@]}"
echo "format check: passed"
