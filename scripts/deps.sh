#!/usr/bin/env bash
# Makes sure the Debian packages the build needs are installed: installs the
# missing ones with apt-get (apt-get update first) when run as root, and
# otherwise names them and stops. Sourced by the README's commands and CI.
kestrova_packages=(cmake make g++ libsqlite3-dev libgtest-dev libgmock-dev)

kestrova_missing=()
for pkg in "${kestrova_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
    kestrova_missing+=("$pkg")
done
if [ "${#kestrova_missing[@]}" -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages: ${kestrova_missing[*]} (install them, then run again)" >&2
    exit 1
  fi
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${kestrova_missing[@]}"
fi
