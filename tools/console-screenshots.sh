#!/usr/bin/env bash
# console-screenshots.sh [OUTDIR]: pictures of the console's forms on a virtual X display:
# a private MariaDB with the demo organisation (tools/demo-org.sh), `server manager` in a
# folder of its own, and the console driven by console_shots (the login form in both heights,
# the main window and each page's dialogs). OUTDIR defaults to build/screenshots.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out="${1:-$root/build/screenshots}"
build="$root/build/normal"

bash tools/setup.sh
export CCACHE_DIR="${CCACHE_DIR:-${HOME:-/root}/.cache/orv-ccache}" CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
# The run command's build (build/normal, Ninja), configured the same way; on a fresh checkout
# the build folder does not exist yet.
mkdir -p "$root/build"
grep -qs '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$build/CMakeCache.txt" || rm -rf "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > "$build.configure.log" 2>&1 \
  || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j"$(nproc)" --target server Tessaloy orv-keys console_shots > "$build.shots.log" 2>&1 \
  || { cat "$build.shots.log"; exit 1; }

work=$(mktemp -d)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then
    kill -TERM "$server_pid" 2> /dev/null || true
    wait "$server_pid" 2> /dev/null || true
  fi
  bash "$root/tools/mariadb-private.sh" stop "$work/mariadb" > /dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/server" "$work/console"
install -m 0755 "$build/bin/server" "$work/server/server"
install -m 0644 "$build/bin/libTessaloy.so" "$work/server/libTessaloy.so"
"$build/bin/orv-keys" "$work/server/keys.ini"
install -m 0600 "$work/server/keys.ini" "$work/console/keys.ini"

bash tools/mariadb-private.sh start "$work/mariadb" --db-ini "$work/server/db.ini" > /dev/null
database=$(sed -n 's/^database=//p' "$work/mariadb/server.info")
bash tools/demo-org.sh "$work/mariadb/client.cnf" "$database" > /dev/null
password=$(openssl rand -hex 8)
q() { mariadb --defaults-extra-file="$work/mariadb/client.cnf" -N -B "$database" -e "$1"; }
q "UPDATE manager_user SET password = UPPER(MD5('$password')) WHERE logname = 'admin'"
company=$(q 'SELECT MIN(companyid) FROM company')
# A few message records for the record page (times in universal time).
q "INSERT IGNORE INTO msn (id, messagemail, messagecontent, messagedatetime, messagetype, RecMail) VALUES
  (1, 'alice', '下午三点的会议改到会议室B。', '2026-12-16 06:58:12', 0, 'bob'),
  (2, 'bob', '收到，我会准时到。', '2026-12-16 07:01:40', 0, 'alice'),
  (3, 'alice', '报价单已经发到你的邮箱了。', '2026-12-16 08:15:03', 0, 'carol'),
  (4, 'carol', '好的，我看一下再回复你。', '2026-12-16 08:20:51', 0, 'alice')"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
printf '[DataBaseMainServer]\nip=127.0.0.1\nport=%s\n' "$port" > "$work/server/config.ini"
(cd "$work/server" && XDG_STATE_HOME="$work/state" exec ./server manager > "$work/server.out" 2>&1) &
server_pid=$!
up=0
for _ in $(seq 1 300); do
  if (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null; then up=1; break; fi
  kill -0 "$server_pid" 2> /dev/null || break
  sleep 0.1
done
if [ "$up" = 0 ]; then
  echo "console-screenshots: server manager did not start:" >&2
  cat "$work/server.out" "$work"/state/server.logs/* >&2 2> /dev/null || true
  exit 1
fi

XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1600x1000x24" "$build/tests/console/ui/console_shots" \
  "$work/console" "$port" "$company" admin "$password" "$out"
echo "console-screenshots: pictures in $out"
