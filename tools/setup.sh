#!/usr/bin/env bash
# Installs every Debian package the project needs. Safe to re-run; quiet when all is present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache git python3 lld
  clang-14 libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libasio-dev nlohmann-json3-dev libssl-dev zlib1g-dev libfmt-dev
  libmariadb-dev mariadb-server mariadb-client
  galera-4 rsync iproute2
  libpugixml-dev
  libldap-dev slapd ldap-utils
  openssl
  qt6-base-dev qt6-base-dev-tools libgl-dev xvfb xauth fonts-noto-cjk
  libqt6svg6 qt6-translations-l10n openbox
  shellcheck clang-format universal-ctags
  mosquitto
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages (${missing[*]}); run as root" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
# Packaged daemons (mariadb, slapd) must not start system-wide instances: tests run private ones.
policy=/usr/sbin/policy-rc.d
made_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' > "$policy"; chmod +x "$policy"; made_policy=1
fi
trap '[ $made_policy -eq 1 ] && rm -f "$policy"' EXIT

echo "setup: installing ${missing[*]}"
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
