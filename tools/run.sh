#!/usr/bin/env bash
# The run command: set-up, build, then start the server in the foreground from run/ (or $ORV_RUN_DIR).
# run/ holds the server, libTessaloy.so, config.ini, keys.ini and db.ini. When there is no db.ini
# and DB_HOST is unset, a private MariaDB is kept in run/mariadb with the schema and a demo organisation.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash tools/setup.sh
export CCACHE_DIR="${CCACHE_DIR:-${HOME:-/root}/.cache/orv-ccache}"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
# RelWithDebInfo in build/normal (the test command's build); ORV_BUILD_TYPE=Release builds build/release.
build_type="${ORV_BUILD_TYPE:-RelWithDebInfo}"
build=build/normal
[ "$build_type" = RelWithDebInfo ] || build="build/$(echo "$build_type" | tr '[:upper:]' '[:lower:]')"
mkdir -p build
# A folder configured by another generator (an older checkout's Makefiles) is made anew.
grep -qs '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$build/CMakeCache.txt" || rm -rf "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" > "$build.configure.log" 2>&1 \
  || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j"$(nproc)" --target server orv-keys Tessaloy Corlane

run="${ORV_RUN_DIR:-$root/run}"
mkdir -p "$run"
bin="$root/$build/bin"
# Copies, not links: the server finds its library and settings in its own folder.
install -m 0755 "$bin/server" "$run/server"
install -m 0644 "$bin/libTessaloy.so" "$run/libTessaloy.so"
# The console beside them reads the same keys.ini (run/Corlane).
install -m 0755 "$bin/Corlane" "$run/Corlane"
"$bin/orv-keys" "$run/keys.ini"

private_db="$run/mariadb"
started_db=0
if [ -z "${DB_HOST:-}" ] && { [ ! -f "$run/db.ini" ] || [ -f "$private_db/server.info" ]; }; then
  echo "run: starting the private MariaDB in $private_db"
  bash tools/mariadb-private.sh start "$private_db" --keep --db-ini "$run/db.ini" > /dev/null
  database=$(sed -n 's/^database=//p' "$private_db/server.info")
  bash tools/demo-org.sh "$private_db/client.cnf" "$database" "$run/config.ini"
  started_db=1
fi

cd "$run"
if [ "$started_db" = 0 ]; then exec ./server "$@"; fi

# The private MariaDB stops with the server unless ORV_KEEP_DB=1 (its data stays in run/mariadb).
./server "$@" &
server_pid=$!
trap 'kill -TERM "$server_pid" 2>/dev/null || true' INT TERM
status=0
while true; do
  wait "$server_pid" && status=0 || status=$?
  kill -0 "$server_pid" 2>/dev/null || break
done
if [ "${ORV_KEEP_DB:-0}" = 1 ]; then
  echo "run: the private MariaDB keeps running; stop it with: bash tools/mariadb-private.sh stop $private_db"
else
  echo "run: stopping the private MariaDB"
  bash "$root/tools/mariadb-private.sh" stop "$private_db" > /dev/null || true
fi
exit "$status"
