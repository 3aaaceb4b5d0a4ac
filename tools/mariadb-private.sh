#!/usr/bin/env bash
# A private mariadbd in a folder of its own: loopback only, a free port, its own socket, pid
# file, logs and temporary folder, root with a generated password, the schema loaded. Any number
# of them may start at once on one machine.
#
#   mariadb-private.sh start FOLDER [--schema FILE] [--database NAME] [--db-ini FILE] [--watch-pid PID]
#                                   [--keep] [--port-leases DIR]
#       Creates the server in FOLDER (or reuses the one running there) and prints
#       "host=", "port=", "socket=", "pid=" and "password=" lines (without --db-ini),
#       or writes a db.ini for it (host, port, password; mode 0600) and prints the other lines.
#       --watch-pid: the server is stopped and FOLDER removed once that process has ended.
#       --keep: a stopped server whose data is still in FOLDER is started again on that data
#       (the run command's database survives restarts); without it the data is made anew.
#       --port-leases DIR: the port is also leased in DIR (the test kit's machine-wide leases: a
#       lock on the file named after the port), held by mariadbd for as long as it runs.
#   mariadb-private.sh load FOLDER DATABASE [SCHEMA]
#       Drops and creates DATABASE and loads SCHEMA into it (default: the project's schema).
#   mariadb-private.sh stop FOLDER [--remove]
#       Stops the server of FOLDER; --remove deletes FOLDER afterwards.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
default_schema="$here/../server/admin/schema.sql"

die() { echo "mariadb-private: $*" >&2; exit 1; }

# Ports are drawn at random below the range the system hands to outgoing connections, where
# only listeners go: a port taken from that range could be given to a connection before the
# server binds it.
draw_port() {
  python3 -c '
import random, socket
low = int(open("/proc/sys/net/ipv4/ip_local_port_range").read().split()[0])
for _ in range(200):
    port = random.randint(10000, low - 1) if low > 11000 else 0
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", port))
        print(s.getsockname()[1])
        break
    except OSError:
        pass
    finally:
        s.close()
else:
    raise SystemExit(1)'
}

lease_fd=""
lease_port() {  # leases dir, port: 0 when the port is this script's (lease_fd holds the lock)
  local dir="$1" port="$2"
  lease_fd=""
  [ -n "$dir" ] || return 0
  if [ ! -d "$dir" ]; then
    mkdir -p "$dir" 2>/dev/null || true
    chmod 1777 "$dir" 2>/dev/null || true
  fi
  # Another user's lease file opens for reading only, which is enough to lock it.
  { exec {lease_fd}<>"$dir/$port"; } 2>/dev/null || { exec {lease_fd}<"$dir/$port"; } 2>/dev/null || {
    lease_fd=""
    return 1
  }
  if ! flock -n "$lease_fd"; then
    exec {lease_fd}<&-
    lease_fd=""
    return 1
  fi
}

release_port() {  # this script's copy of the lease (mariadbd keeps its own while it runs)
  [ -z "$lease_fd" ] || exec {lease_fd}<&-
  lease_fd=""
}

running() {  # pid: alive and not a zombie
  kill -0 "$1" 2>/dev/null || return 1
  [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" != "Z" ]
}

server_alive() {  # folder
  local pidfile="$1/mariadbd.pid"
  [ -s "$pidfile" ] && running "$(cat "$pidfile")"
}

client() {  # folder, mariadb args...
  local folder="$1"; shift
  mariadb --defaults-extra-file="$folder/client.cnf" "$@"
}

stop_server() {  # folder [KILL: the data is thrown away, no clean shut-down needed]
  local folder="$1" signal="${2:-TERM}" pid
  [ -s "$folder/mariadbd.pid" ] || return 0
  pid="$(cat "$folder/mariadbd.pid")"
  if running "$pid"; then
    kill -"$signal" "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do running "$pid" || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$folder/mariadbd.pid"
}

load_schema() {  # folder, database, schema
  local folder="$1" db="$2" schema="$3"
  [[ "$db" =~ ^[A-Za-z0-9_]+$ ]] || die "bad database name"
  [ -r "$schema" ] || die "schema $schema not readable"
  client "$folder" -e "DROP DATABASE IF EXISTS \`$db\`; CREATE DATABASE \`$db\` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;"
  client "$folder" "$db" < "$schema"
}

print_info() {  # folder, db-ini file or empty
  local folder="$1" dbini="$2"
  # shellcheck disable=SC1091
  . "$folder/server.info"
  echo "host=127.0.0.1"
  echo "port=$port"
  echo "socket=$folder/mariadbd.sock"
  echo "pid=$(cat "$folder/mariadbd.pid")"
  if [ -n "$dbini" ]; then
    umask 077
    cat > "$dbini.tmp" <<EOF
[Database]
Host=127.0.0.1
Port=$port
UID=root
Database=$database
DataBaseType=MySQL
PWDecrypt=0
Password=$password
EOF
    mv "$dbini.tmp" "$dbini"
  else
    echo "password=$password"
  fi
}

bind_failed() {  # folder: the last start found its port taken
  grep -qE "Can't start server: Bind on TCP/IP port|Address already in use" "$1/error.log" 2>/dev/null
}

start_once() {  # folder port: the server runs and accepts on its socket
  local folder="$1" port="$2"
  rm -f "$folder/mariadbd.sock" "$folder/error.log"
  mkdir -p "$folder/tmp"
  setsid mariadbd --no-defaults \
    --datadir="$folder/data" --tmpdir="$folder/tmp" --socket="$folder/mariadbd.sock" \
    --pid-file="$folder/mariadbd.pid" --port="$port" --bind-address=127.0.0.1 --skip-name-resolve \
    --log-error="$folder/error.log" --user="$(id -un)" --skip-log-bin --innodb-buffer-pool-size=64M \
    --innodb-log-file-size=16M --innodb-flush-log-at-trx-commit=2 --max-connections=500 \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci </dev/null >/dev/null 2>&1 &
  local spawned=$!
  # A busy machine may take long to start one; the wait ends as soon as it answers or ends.
  for _ in $(seq 1 1200); do
    if [ -S "$folder/mariadbd.sock" ] && [ -s "$folder/mariadbd.pid" ]; then return 0; fi
    running "$spawned" || return 1
    sleep 0.05
  done
  kill -KILL "$spawned" 2>/dev/null || true
  echo "mariadb-private: mariadbd did not answer within 60 s" >> "$folder/error.log"
  return 1
}

start_server() {  # folder leases: starts on a leased free port, drawn again while the port turns out taken
  local folder="$1" leases="$2" port="" tries
  for tries in $(seq 1 10); do
    port="$(draw_port)" || die "no free port"
    lease_port "$leases" "$port" || continue
    if start_once "$folder" "$port"; then
      release_port
      started_port="$port"
      return 0
    fi
    release_port
    stop_server "$folder"
    bind_failed "$folder" || break
  done
  echo "mariadb-private: mariadbd did not start; $folder/error.log:" >&2
  cat "$folder/error.log" >&2 2>/dev/null || true
  return 1
}

cmd_start() {
  local folder="" schema="$default_schema" database="orv" dbini="" watch="" keep=0 leases="" started_port=""
  folder="${1:-}"; [ -n "$folder" ] || die "start needs a folder"; shift
  while [ $# -gt 0 ]; do
    case "$1" in
      --schema) schema="$2"; shift 2 ;;
      --database) database="$2"; shift 2 ;;
      --db-ini) dbini="$2"; shift 2 ;;
      --watch-pid) watch="$2"; shift 2 ;;
      --keep) keep=1; shift ;;
      --port-leases) leases="$2"; shift 2 ;;
      *) die "unknown option $1" ;;
    esac
  done
  mkdir -p "$folder"
  folder="$(cd "$folder" && pwd)"
  if server_alive "$folder" && [ -s "$folder/server.info" ]; then
    print_info "$folder" "$dbini"
    return 0
  fi
  stop_server "$folder"
  if [ "$keep" = 1 ] && [ -s "$folder/server.info" ] && [ -d "$folder/data/mysql" ]; then
    start_server "$folder" "$leases" || die "mariadbd did not start on the kept data"
    sed -i "s/^port=.*/port=$started_port/" "$folder/server.info"
    print_info "$folder" "$dbini"
    return 0
  fi
  # Every temporary file of the install's server goes to the folder's own tmp: servers that share
  # one remove each other's files as they start. mariadb-install-db hands its unknown options to
  # mariadbd unquoted, so the folder goes through the environment, which keeps a space in it whole.
  local tries
  for tries in 1 2 3; do
    rm -rf "$folder/data" "$folder/tmp"
    mkdir -p "$folder/tmp"
    if TMPDIR="$folder/tmp" mariadb-install-db --no-defaults --datadir="$folder/data" --user="$(id -un)" \
        --auth-root-authentication-method=normal --skip-test-db --skip-name-resolve \
        >"$folder/install.log" 2>&1; then
      break
    fi
    echo "mariadb-private: mariadb-install-db failed (attempt $tries of 3); $folder/install.log:" >&2
    cat "$folder/install.log" >&2
    [ "$tries" != 3 ] || die "mariadb-install-db failed"
  done

  start_server "$folder" "$leases" || die "mariadbd did not start"
  local port="$started_port"

  local password
  password="$(openssl rand -hex 16)"
  (
    umask 077
    printf '[client]\nuser=root\nsocket=%s\n' "$folder/mariadbd.sock" > "$folder/client.cnf"
    # Everything up to here ran with root's empty password; it ends now.
    mariadb --defaults-extra-file="$folder/client.cnf" -e "
      DROP USER IF EXISTS 'root'@'$(hostname)';
      CREATE USER IF NOT EXISTS 'root'@'127.0.0.1';
      CREATE USER IF NOT EXISTS 'root'@'::1';
      ALTER USER 'root'@'localhost' IDENTIFIED BY '$password';
      ALTER USER 'root'@'127.0.0.1' IDENTIFIED BY '$password';
      ALTER USER 'root'@'::1' IDENTIFIED BY '$password';
      GRANT ALL PRIVILEGES ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION;
      GRANT ALL PRIVILEGES ON *.* TO 'root'@'::1' WITH GRANT OPTION;
      FLUSH PRIVILEGES;"
    printf '[client]\nuser=root\npassword=%s\nsocket=%s\n' "$password" "$folder/mariadbd.sock" > "$folder/client.cnf"
    printf 'port=%s\npassword=%s\ndatabase=%s\n' "$port" "$password" "$database" > "$folder/server.info"
  )
  load_schema "$folder" "$database" "$schema"

  if [ -n "$watch" ]; then
    # Stops the server once the watched process is gone, even when it crashed.
    # shellcheck disable=SC2016  # the script expands its own arguments
    setsid bash -c '
      watch="$1"; folder="$2"
      running() { kill -0 "$1" 2>/dev/null && [ "$(cut -d" " -f3 "/proc/$1/stat" 2>/dev/null)" != "Z" ]; }
      while running "$watch"; do sleep 0.5; done
      pid="$(cat "$folder/mariadbd.pid" 2>/dev/null || true)"
      if [ -n "$pid" ]; then
        kill -KILL "$pid" 2>/dev/null || true
        for i in $(seq 1 100); do running "$pid" || break; sleep 0.1; done
      fi
      rm -rf "$folder"' _ "$watch" "$folder" </dev/null >/dev/null 2>&1 &
  fi
  print_info "$folder" "$dbini"
}

cmd_load() {
  local folder="${1:-}" db="${2:-}" schema="${3:-$default_schema}"
  if [ -z "$folder" ] || [ -z "$db" ]; then die "load needs a folder and a database"; fi
  server_alive "$folder" || die "no server running in $folder"
  load_schema "$folder" "$db" "$schema"
}

cmd_stop() {
  local folder="${1:-}"; [ -n "$folder" ] || die "stop needs a folder"
  if [ "${2:-}" = "--remove" ]; then
    stop_server "$folder" KILL
    rm -rf "$folder"
  else
    stop_server "$folder"
  fi
}

case "${1:-}" in
  start) shift; cmd_start "$@" ;;
  load) shift; cmd_load "$@" ;;
  stop) shift; cmd_stop "$@" ;;
  *) die "usage: $0 start|load|stop FOLDER ..." ;;
esac
