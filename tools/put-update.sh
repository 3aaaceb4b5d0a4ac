#!/usr/bin/env bash
# put-update.sh FILE NAME [SERVER_FOLDER] : places FILE as the client update file NAME (a path
# below data/clientupdate, folders split by '/' or '\') of the server in SERVER_FOLDER (default
# $ORV_RUN_DIR, else run/). The copy is written under a part name holding ':', which no client
# can ask for, and renamed when whole, so the update service never hands out half a file.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: put-update.sh FILE NAME [SERVER_FOLDER]" >&2; exit 2; }
file=$1 name=${2//\\//} folder=${3:-${ORV_RUN_DIR:-run}}
case "/$name/" in
  //* | */../* | */./* | *:*) echo "put-update.sh: \"$2\" is no name below data/clientupdate" >&2; exit 2 ;;
esac
dest="$folder/data/clientupdate/$name"
mkdir -p "$(dirname "$dest")"
part="$(dirname "$dest")/:part-$$-$RANDOM"
trap 'rm -f "$part"' EXIT
cp "$file" "$part"
sync "$part"
mv -f -T "$part" "$dest"  # a rename within one folder: the name has the old file or the whole new one
trap - EXIT
