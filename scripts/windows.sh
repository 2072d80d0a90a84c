#!/usr/bin/env bash
# Builds the Windows console programs (scharch.exe, schrest.exe, ndstree.exe
# and the unit tests) into DIR/bin (default build-windows) with Debian's
# MinGW-w64, after installing what a fresh machine lacks (as root, with
# apt-get: the -posix MinGW-w64 compilers, Wine to run the tests, tclsh and
# dpkg-source to make SQLite's amalgamation from Debian's source package,
# which an apt configuration of this script's own fetches; the system's apt
# sources are left as they are). Built without LDAP: see CMakeLists.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${1:-build-windows}")
# The 64-bit -posix compilers bring their binutils and Windows headers; no
# 32-bit toolchain is needed (a 32-bit program would not run under wine64).
readonly kPackages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64
  tcl8.6 dpkg-dev nlohmann-json3-dev)

missing=()
for pkg in "${kPackages[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if [ "${#missing[@]}" -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "windows.sh: missing Debian packages: ${missing[*]} (install them, then run again)" >&2
    exit 1
  fi
  apt-get update >/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
fi

# Sources of Debian's packages, through an apt configuration of this
# script's own that reads the machine's Debian sources as source lines.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
apt_options=(-o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=$work/parts"
  -o "Dir::State::Lists=$work/lists" -o "APT::Sandbox::User=root")
source_lists_read=
# debian_source PACKAGE: the package's source, Debian's patches applied, in $work/PACKAGE.
debian_source() {
  if [ -z "$source_lists_read" ]; then
    mkdir -p "$work/parts" "$work/lists/partial"
    for file in /etc/apt/sources.list.d/*.sources; do
      [ -f "$file" ] && sed -E 's/^Types:.*/Types: deb-src/' "$file" >"$work/parts/$(basename "$file")"
    done
    if [ -f /etc/apt/sources.list ]; then
      sed -nE 's/^deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$work/sources.list"
    else
      : >"$work/sources.list"
    fi
    apt-get "${apt_options[@]}" update >"$work/update.log" 2>&1 ||
      { echo "windows.sh: reading the source lists failed: $(tail -n 1 "$work/update.log")" >&2; exit 1; }
    source_lists_read=1
  fi
  mkdir -p "$work/get-$1"
  (cd "$work/get-$1" && apt-get "${apt_options[@]}" source --download-only "$1" >"$work/$1.log" 2>&1) ||
    { echo "windows.sh: apt-get source $1 failed: $(tail -n 1 "$work/$1.log")" >&2; exit 1; }
  dpkg-source -x "$work/get-$1"/*.dsc "$work/$1" >/dev/null 2>&1
}

# SQLite's amalgamation (sqlite3.c, sqlite3.h), made once per build folder.
sqlite=$build/sqlite
if [ ! -f "$sqlite/sqlite3.c" ]; then
  debian_source sqlite3
  mkdir -p "$work/make-sqlite" "$sqlite"
  (cd "$work/make-sqlite" && "$work/sqlite3/configure" >/dev/null && make sqlite3.c >/dev/null)
  cp "$work/make-sqlite/sqlite3.c" "$work/make-sqlite/sqlite3.h" "$sqlite/"
fi

# OpenLDAP's client libraries (libldap, liblber) for Windows, without TLS
# and SASL (Debian has no MinGW builds of their libraries), made once per
# build folder. The LDAP client needs their schema parser, which Windows'
# own wldap32 lacks. No regex is used by the libraries, only by slapd.
openldap=$build/openldap
if [ ! -f "$openldap/lib/liblutil.a" ]; then
  debian_source openldap
  mkdir -p "$work/make-openldap" "$openldap/include" "$openldap/lib"
  (cd "$work/make-openldap" &&
    "$work/openldap/configure" --host=x86_64-w64-mingw32 CC=x86_64-w64-mingw32-gcc-posix \
      --disable-slapd --disable-shared --enable-static --without-tls --without-cyrus-sasl \
      --without-fetch --without-argon2 --without-systemd ac_cv_header_regex_h=yes \
      ol_cv_c_posix_regex=yes ac_cv_search_regfree="none required" >configure.log 2>&1 &&
    make -C include >/dev/null 2>&1 &&
    make -C libraries/liblber -j "${KESTROVA_JOBS:-$(nproc)}" liblber.la >/dev/null 2>&1 &&
    make -C libraries/libldap -j "${KESTROVA_JOBS:-$(nproc)}" libldap.la >/dev/null 2>&1 &&
    make -C libraries/liblutil -j "${KESTROVA_JOBS:-$(nproc)}" liblutil.a >/dev/null 2>&1) ||
    { echo "windows.sh: building OpenLDAP's client libraries failed" >&2; exit 1; }
  cp "$work"/openldap/include/{lber.h,ldap.h,ldap_cdefs.h,ldap_schema.h,ldap_utf8.h} \
    "$work"/make-openldap/include/{lber_types.h,ldap_features.h} "$openldap/include/"
  cp "$work"/make-openldap/libraries/liblber/.libs/liblber.a \
    "$work"/make-openldap/libraries/libldap/.libs/libldap.a \
    "$work"/make-openldap/libraries/liblutil/liblutil.a "$openldap/lib/"
fi

# nlohmann-json's headers, copied: its package would put /usr/include first.
mkdir -p "$build/json"
cp -r /usr/include/nlohmann "$build/json/"

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DKESTROVA_SQLITE_SOURCE="$sqlite" -DKESTROVA_LDAP=ON \
  -DKESTROVA_OPENLDAP_ROOT="$openldap" -DKESTROVA_JSON_INCLUDE="$build/json" >/dev/null
cmake --build "$build" -j "${KESTROVA_JOBS:-$(nproc)}"
