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
readonly kPackages=(mingw-w64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64
  tcl8.6 dpkg-dev)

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

# SQLite's amalgamation (sqlite3.c, sqlite3.h) from Debian's source package,
# with Debian's patches, made once per build folder.
sqlite=$build/sqlite
if [ ! -f "$sqlite/sqlite3.c" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/parts" "$work/lists/partial" "$work/get" "$work/make"
  # The machine's own Debian sources, as source lines.
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] && sed -E 's/^Types:.*/Types: deb-src/' "$file" >"$work/parts/$(basename "$file")"
  done
  if [ -f /etc/apt/sources.list ]; then
    sed -nE 's/^deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$work/sources.list"
  else
    : >"$work/sources.list"
  fi
  apt_options=(-o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=$work/parts"
    -o "Dir::State::Lists=$work/lists" -o "APT::Sandbox::User=root")
  apt-get "${apt_options[@]}" update >"$work/update.log" 2>&1 ||
    { echo "windows.sh: reading the source lists failed: $(tail -n 1 "$work/update.log")" >&2; exit 1; }
  (cd "$work/get" && apt-get "${apt_options[@]}" source --download-only sqlite3 >"$work/source.log" 2>&1) ||
    { echo "windows.sh: apt-get source sqlite3 failed: $(tail -n 1 "$work/source.log")" >&2; exit 1; }
  dpkg-source -x "$work"/get/sqlite3_*.dsc "$work/src" >/dev/null
  (cd "$work/make" && "$work/src/configure" >/dev/null && make sqlite3.c >/dev/null)
  mkdir -p "$sqlite"
  cp "$work/make/sqlite3.c" "$work/make/sqlite3.h" "$sqlite/"
fi

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DKESTROVA_SQLITE_SOURCE="$sqlite" >/dev/null
cmake --build "$build" -j "${KESTROVA_JOBS:-$(nproc)}"
