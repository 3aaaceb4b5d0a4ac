#!/usr/bin/env bash
# One node of a MariaDB Galera cluster (Debian's mariadb-server with galera-4) in a folder of
# its own, for the cluster fault run (bench/db/galera_fault): the database listens on port
# 3306 of its address, the cluster on 4567, state transfers on 4444 (rsync) and 4568.
#
#   galera-node.sh start FOLDER --address IP --cluster IP,IP,IP [--bootstrap] [--schema FILE]
#       Starts the node and waits until it is synced with the cluster. --bootstrap makes a
#       new cluster of it, with root reachable from every host under a generated password and
#       the schema loaded into database "orv"; the other nodes join and copy its state. A
#       node that stopped or was killed joins again on its own data (only what it missed is
#       sent). Prints "password=" for the bootstrap node; a joining node is told root's
#       password (it arrives with the copied state) by the file GALERA_ROOT_PASSWORD_FILE.
#   galera-node.sh kill FOLDER      Kills the node at once (SIGKILL).
#   galera-node.sh stop FOLDER      Stops it cleanly.
#   galera-node.sh sql FOLDER SQL   Runs SQL on the node (root, socket), tab-separated rows.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
die() { echo "galera-node: $*" >&2; exit 1; }

running() {  # pid: alive and not a zombie
  kill -0 "$1" 2>/dev/null || return 1
  [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" != "Z" ]
}

# The state transfer's rsync daemon, started as root, would drop to "nobody": the node runs
# as Debian's mysql user when this script runs as root.
node_user() { if [ "$(id -u)" = 0 ] && id mysql >/dev/null 2>&1; then echo mysql; else id -un; fi; }

node_pid() { [ -s "$1/mariadbd.pid" ] && cat "$1/mariadbd.pid"; }

client() {  # folder, args...
  local folder="$1"; shift
  if [ -s "$folder/client.cnf" ]; then
    mariadb --defaults-extra-file="$folder/client.cnf" "$@"
  else
    mariadb --no-defaults -uroot --socket="$folder/mariadbd.sock" "$@"
  fi
}

write_cnf() {  # folder address cluster
  local folder="$1" address="$2" cluster="$3"
  cat > "$folder/node.cnf" <<EOF
[mysqld]
datadir=$folder/data
socket=$folder/mariadbd.sock
pid-file=$folder/mariadbd.pid
log-error=$folder/error.log
port=3306
bind-address=$address
user=$(node_user)
skip-name-resolve
skip-log-bin
character-set-server=utf8mb4
collation-server=utf8mb4_general_ci
innodb-buffer-pool-size=64M
innodb-log-file-size=16M
max-connections=300
binlog-format=ROW
default-storage-engine=InnoDB
innodb-autoinc-lock-mode=2
wsrep-on=ON
wsrep-provider=/usr/lib/galera/libgalera_smm.so
wsrep-cluster-name=orv
wsrep-cluster-address=gcomm://$cluster
wsrep-node-address=$address
wsrep-node-name=$address
wsrep-sst-method=rsync
wsrep-provider-options=gcache.size=64M
EOF
}

wait_synced() {  # folder pid seconds
  local folder="$1" pid="$2" limit="$3" state=""
  for _ in $(seq 1 $((limit * 5))); do
    running "$pid" || return 1
    state="$(client "$folder" -N -B -e "SHOW STATUS LIKE 'wsrep_local_state_comment'" 2>/dev/null | cut -f2 || true)"
    [ "$state" = "Synced" ] && return 0
    sleep 0.2
  done
  return 1
}

cmd_start() {
  local folder="${1:-}"; [ -n "$folder" ] || die "start needs a folder"; shift
  local address="" cluster="" bootstrap=0 schema="$here/../server/admin/schema.sql"
  while [ $# -gt 0 ]; do
    case "$1" in
      --address) address="$2"; shift 2 ;;
      --cluster) cluster="$2"; shift 2 ;;
      --bootstrap) bootstrap=1; shift ;;
      --schema) schema="$2"; shift 2 ;;
      *) die "unknown option $1" ;;
    esac
  done
  if [ -z "$address" ] || [ -z "$cluster" ]; then die "start needs --address and --cluster"; fi
  mkdir -p "$folder"
  folder="$(cd "$folder" && pwd)"
  chown "$(node_user)" "$folder"
  local pid
  pid="$(node_pid "$folder" || true)"
  if [ -n "$pid" ] && running "$pid"; then die "a node runs in $folder already"; fi
  write_cnf "$folder" "$address" "$cluster"
  if [ "$bootstrap" = 0 ] && [ -n "${GALERA_ROOT_PASSWORD_FILE:-}" ]; then
    local given
    given="$(cat "$GALERA_ROOT_PASSWORD_FILE")"
    (umask 077; printf '[client]\nuser=root\npassword=%s\nsocket=%s\n' "$given" "$folder/mariadbd.sock" > "$folder/client.cnf")
  fi
  local extra=()
  if [ ! -d "$folder/data/mysql" ]; then
    if [ "$bootstrap" = 1 ]; then
      mariadb-install-db --defaults-file="$folder/node.cnf" --auth-root-authentication-method=normal --skip-test-db \
        >"$folder/install.log" 2>&1 || { tail -n 20 "$folder/install.log" >&2; die "mariadb-install-db failed"; }
    else
      mkdir -p "$folder/data"  # filled by the state transfer
      chown "$(node_user)" "$folder/data"
    fi
  else
    # Back on its own data after a stop or a kill: the position it reached, so that the
    # cluster sends only what it missed.
    local recovered
    mariadbd --defaults-file="$folder/node.cnf" --wsrep-recover --log-error="$folder/recover.log" >/dev/null 2>&1 || true
    recovered="$(sed -n 's/.*WSREP: Recovered position: \([^ ]*\).*/\1/p' "$folder/recover.log" | tail -n 1)"
    [ -n "$recovered" ] && extra+=("--wsrep-start-position=$recovered")
  fi
  [ "$bootstrap" = 1 ] && extra+=("--wsrep-new-cluster")
  rm -f "$folder/mariadbd.sock"
  setsid mariadbd --defaults-file="$folder/node.cnf" "${extra[@]}" </dev/null >/dev/null 2>&1 &
  local spawned=$!
  wait_synced "$folder" "$spawned" 300 || { tail -n 30 "$folder/error.log" >&2; die "the node did not reach Synced"; }
  if [ "$bootstrap" = 1 ] && [ ! -s "$folder/client.cnf" ]; then
    local password
    password="$(openssl rand -hex 16)"
    client "$folder" -e "
      CREATE USER IF NOT EXISTS 'root'@'%' IDENTIFIED BY '$password';
      GRANT ALL PRIVILEGES ON *.* TO 'root'@'%' WITH GRANT OPTION;
      ALTER USER 'root'@'localhost' IDENTIFIED BY '$password';
      CREATE DATABASE IF NOT EXISTS orv CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;"
    (umask 077; printf '[client]\nuser=root\npassword=%s\nsocket=%s\n' "$password" "$folder/mariadbd.sock" > "$folder/client.cnf")
    client "$folder" orv < "$schema"
    echo "password=$password"
  fi
}

cmd_kill() {
  local folder="${1:-}" pid; [ -n "$folder" ] || die "kill needs a folder"
  pid="$(node_pid "$folder" || true)"
  [ -n "$pid" ] || return 0
  kill -KILL "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do running "$pid" || break; sleep 0.05; done
}

cmd_stop() {
  local folder="${1:-}" pid; [ -n "$folder" ] || die "stop needs a folder"
  pid="$(node_pid "$folder" || true)"
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 1 300); do running "$pid" || return 0; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
}

cmd_sql() {
  local folder="${1:-}" sql="${2:-}"
  if [ -z "$folder" ] || [ -z "$sql" ]; then die "sql needs a folder and SQL"; fi
  client "$folder" -N -B orv -e "$sql"
}

case "${1:-}" in
  start) shift; cmd_start "$@" ;;
  kill) shift; cmd_kill "$@" ;;
  stop) shift; cmd_stop "$@" ;;
  sql) shift; cmd_sql "$@" ;;
  *) die "usage: $0 start|kill|stop|sql FOLDER ..." ;;
esac
