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

# Without an argument the full server runs and, beside it, one more main IM server per core beyond
# the first (ORV_MAINS=K: K main servers in all), each `server im` in run/im/N, a folder of its own
# made by tools/im-folder.sh, on the one router and the one client port (SO_REUSEPORT).
mains=1
if [ $# -eq 0 ]; then mains="${ORV_MAINS:-$(nproc)}"; fi
[[ "$mains" =~ ^[1-9][0-9]*$ ]] || { echo "run: ORV_MAINS must be a count of 1 or more" >&2; exit 2; }
# shellcheck disable=SC1091  # ini_get, ini_set
source "$root/tools/im-folder.sh"
if [ "$mains" -gt 1 ]; then ini_set "$run/config.ini" imserver ReusePort 1; fi

cd "$run"
if [ "$started_db" = 0 ] && [ "$mains" = 1 ]; then exec ./server "$@"; fi

pids=()
stopping=0
stop_all() {
  stopping=1
  for p in "${pids[@]}"; do kill -TERM "$p" 2> /dev/null || true; done
}
trap stop_all INT TERM
./server "$@" &
server_pid=$!
pids+=("$server_pid")

if [ "$mains" -gt 1 ]; then
  # The others join once the router listens (the full server wrote config.ini by then).
  router_port=""
  for _ in $(seq 600); do
    [ "$stopping" = 1 ] || ! kill -0 "$server_pid" 2> /dev/null && break
    router_port=$(ini_get "$run/config.ini" router port)
    if [ -n "$router_port" ] && (exec 3<> "/dev/tcp/127.0.0.1/$router_port") 2> /dev/null; then break; fi
    router_port=""
    sleep 0.1
  done
  if [ -n "$router_port" ] && [ "$stopping" = 0 ]; then
    state="${XDG_STATE_HOME:-${HOME:-/root}/.local/state}"
    client_port=$(ini_get "$run/config.ini" imserver port)
    for n in $(seq 2 "$mains"); do
      bash "$root/tools/im-folder.sh" "$run" "$run/im/$n"
      # Each logs to $XDG_STATE_HOME/orv-im-N/server.logs/ and to the terminal, its lines marked.
      (cd "$run/im/$n" && XDG_STATE_HOME="$state/orv-im-$n" exec ./server im) > >(sed -u "s/^/[im-$n] /") 2>&1 &
      pids+=("$!")
    done
    echo "run: $mains main servers share the client port ${client_port:-9901 (the default)}"
  fi
fi

# Wait until the full server ends (stopped by a signal, or ended by itself), then stop the others.
status=0
while true; do
  wait "$server_pid" && status=0 || status=$?
  kill -0 "$server_pid" 2> /dev/null || break
done
stop_all
for p in "${pids[@]:1}"; do
  while kill -0 "$p" 2> /dev/null; do wait "$p" 2> /dev/null || true; done
done

if [ "$started_db" = 1 ]; then
  if [ "${ORV_KEEP_DB:-0}" = 1 ]; then
    echo "run: the private MariaDB keeps running; stop it with: bash tools/mariadb-private.sh stop $private_db"
  else
    echo "run: stopping the private MariaDB"
    bash "$root/tools/mariadb-private.sh" stop "$private_db" > /dev/null || true
  fi
fi
exit "$status"
