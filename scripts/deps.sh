#!/usr/bin/env bash
# Makes sure the Debian packages the build needs are installed: installs the
# missing ones with apt-get (apt-get update first) when run as root, and
# otherwise names them and stops. Sourced by the README's commands and CI.
# slapd and 389-ds-base are installed without letting their packages start a
# system instance: the tests and the demo run private servers of their own.
# 389-ds-base is left out only where apt has no such package (the tests of
# 389 Directory Server then skip, saying so); where it has one, it is needed.
kestrova_packages=(cmake make g++ libsqlite3-dev libgtest-dev libgmock-dev slapd ldap-utils libldap-dev
  nlohmann-json3-dev)
if dpkg-query -W -f='${Status}' 389-ds-base 2>/dev/null | grep -q 'install ok installed' ||
  [ "$(id -u)" -ne 0 ] || { apt-get update >/dev/null &&
  apt-cache policy 389-ds-base | grep -q 'Candidate: [0-9]'; }; then
  kestrova_packages+=(389-ds-base)
else
  echo "389-ds-base is not available from apt here: the tests of 389 Directory Server will skip" >&2
fi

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
  # While it installs, no package's service may start (policy-rc.d exit 101).
  kestrova_policy=""
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    kestrova_policy=/usr/sbin/policy-rc.d
    printf '#!/bin/sh\nexit 101\n' >"$kestrova_policy"
    chmod 755 "$kestrova_policy"
  fi
  kestrova_status=0
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${kestrova_missing[@]}" ||
    kestrova_status=$?
  [ -z "$kestrova_policy" ] || rm -f "$kestrova_policy"
  [ "$kestrova_status" -eq 0 ] || exit "$kestrova_status"
fi
# Real third-party schema files for the tests, taken from Debian packages
# without installing them (nothing is started or replaced).
"$(dirname "${BASH_SOURCE[0]}")/real-schemas.sh" >/dev/null
