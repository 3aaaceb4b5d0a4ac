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
mkdir -p build
cmake -S . -B build/normal -DCMAKE_BUILD_TYPE=RelWithDebInfo > build/normal.configure.log 2>&1 \
  || { cat build/normal.configure.log; exit 1; }
cmake --build build/normal -j"$(nproc)" --target server orv-keys Tessaloy

run="${ORV_RUN_DIR:-$root/run}"
mkdir -p "$run"
bin="$root/build/normal/bin"
# Copies, not links: the server finds its library and settings in its own folder.
install -m 0755 "$bin/server" "$run/server"
install -m 0644 "$bin/libTessaloy.so" "$run/libTessaloy.so"
"$bin/orv-keys" "$run/keys.ini"

private_db="$run/mariadb"
if [ -z "${DB_HOST:-}" ] && { [ ! -f "$run/db.ini" ] || [ -f "$private_db/server.info" ]; }; then
  echo "run: starting the private MariaDB in $private_db"
  bash tools/mariadb-private.sh start "$private_db" --keep --db-ini "$run/db.ini" > /dev/null
  database=$(sed -n 's/^database=//p' "$private_db/server.info")
  bash tools/demo-org.sh "$private_db/client.cnf" "$database"
fi

cd "$run"
exec ./server "$@"
