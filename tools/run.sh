#!/usr/bin/env bash
# The run command: set-up, build, then start the server in the foreground.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
export CCACHE_DIR="${CCACHE_DIR:-$(pwd)/.ccache}"
mkdir -p build
cmake -S . -B build/normal -DCMAKE_BUILD_TYPE=RelWithDebInfo > build/normal.configure.log 2>&1 || { cat build/normal.configure.log; exit 1; }
cmake --build build/normal -j"$(nproc)"
if ! cmake --build build/normal --target help | grep -q '^\.\.\. server$'; then
  echo "run: the server program is not part of this build yet; there is nothing to start." >&2
  exit 1
fi
exec build/normal/server/server "$@"
