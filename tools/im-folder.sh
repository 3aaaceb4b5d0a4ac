#!/usr/bin/env bash
# The folder of one more main IM server (`server im`) on the router of the full server in FIRST:
#
#   im-folder.sh FIRST NEW      copies FIRST's server, libTessaloy.so, keys.ini (the router and
#                               presence links are proved with its keys) and config.ini (the same
#                               router, presence server, client port and "IMConfig") into NEW, and
#                               sets [imserver] ReusePort=1 in both, so that they share the client
#                               port. NEW keeps its own DoMainServer.ID, made at its first start;
#                               FIRST's is never copied (two main servers with one id are refused).
#                               Re-running refreshes the copies (safe while NEW's server runs).
#   im-folder.sh --share-port FIRST
#                               only sets [imserver] ReusePort=1 in FIRST/config.ini (the full
#                               server must listen so before the others start).
#
# Sourced (by the run command), it only defines ini_get and ini_set.
set -euo pipefail

# ini_get FILE SECTION KEY: the value, or nothing (sections and keys case-insensitive).
ini_get() {
  [ -f "$1" ] || return 0
  awk -v sec="$2" -v key="$3" '
    { sub(/\r$/, "") }
    /^[ \t]*\[/ { s = $0; gsub(/^[ \t]*\[|\][ \t]*$/, "", s); in_sec = (tolower(s) == tolower(sec)); next }
    in_sec { i = index($0, "="); if (i && tolower(substr($0, 1, i - 1)) == tolower(key)) { print substr($0, i + 1); exit } }
  ' "$1"
}

# ini_set FILE SECTION KEY VALUE: replaces the key in its section, else adds it (and the section);
# under the flock on FILE.lock that the server takes for its own writes.
ini_set() {
  [ "$(ini_get "$1" "$2" "$3")" != "$4" ] || return 0
  (
    flock 9
    ini_set_locked "$@"
  ) 9> "$1.lock"
}

ini_set_locked() {
  local file=$1 tmp
  tmp=$(mktemp "$file.XXXXXX")
  { [ -f "$file" ] && cat "$file"; true; } | awk -v sec="$2" -v key="$3" -v val="$4" '
    function add() { if (in_sec && !done) { print key "=" val; done = 1 } }
    { sub(/\r$/, "") }
    /^[ \t]*\[/ {
      add(); s = $0; gsub(/^[ \t]*\[|\][ \t]*$/, "", s); in_sec = (tolower(s) == tolower(sec)); seen = seen || in_sec
      print; next
    }
    in_sec { i = index($0, "="); if (i && tolower(substr($0, 1, i - 1)) == tolower(key)) { if (!done) print key "=" val; done = 1; next } }
    { print }
    END { add(); if (!seen) { print "[" sec "]"; print key "=" val } }
  ' > "$tmp"
  chmod --reference="$file" "$tmp" 2> /dev/null || chmod 0644 "$tmp"
  mv -f "$tmp" "$file"
}

# place SOURCE DEST MODE: a copy put in place by rename (a running program keeps its file).
place() {
  local tmp
  tmp=$(mktemp "$2.XXXXXX")
  cp "$1" "$tmp"
  chmod "$3" "$tmp"
  mv -f "$tmp" "$2"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  if [ "${1:-}" = --share-port ] && [ $# -eq 2 ]; then
    ini_set "$2/config.ini" imserver ReusePort 1
    exit 0
  fi
  if [ $# -ne 2 ]; then
    echo "usage: $0 FIRST NEW | $0 --share-port FIRST" >&2
    exit 2
  fi
  first=$1 new=$2
  for f in server libTessaloy.so keys.ini; do
    [ -f "$first/$f" ] || { echo "im-folder: $first/$f is missing" >&2; exit 1; }
  done
  [ "$(cd "$first" && pwd -P)" != "$(mkdir -p "$new" && cd "$new" && pwd -P)" ] \
    || { echo "im-folder: NEW must be another folder than FIRST" >&2; exit 1; }
  ini_set "$first/config.ini" imserver ReusePort 1
  place "$first/server" "$new/server" 0755
  place "$first/libTessaloy.so" "$new/libTessaloy.so" 0644
  place "$first/keys.ini" "$new/keys.ini" 0600
  place "$first/config.ini" "$new/config.ini" 0644
fi
