#!/usr/bin/env bash
# Private 389 Directory Server instances for tests, the demo and people,
# without systemd and never the system's instances.
#
#   ds389-server.sh golden GOLDEN    make in GOLDEN a stopped instance to copy, unless it
#                                    holds one made by this script for the installed server
#   ds389-server.sh start DIR PORT   start the instance of DIR, copying it first from the
#                                    golden instance when DIR holds none; PORT on 127.0.0.1
#   ds389-server.sh stop DIR         stop the instance of DIR by its pid and wait until it
#                                    has gone; exit 1 when none runs
#   ds389-server.sh clear DIR        stop every server of the instance of DIR that still
#                                    runs, as stop does; exit 0 when none runs (any more)
#
# The golden instance is NDS_389_GOLDEN, by default build/ds389-golden of the
# project; start makes it when it is missing or was made by another version of
# this script or of 389-ds-base (one dscreate, about 4 s), under a lock, so
# that tests side by side make it once. An instance is a prefix folder of its
# own: a copy of the server's defaults.inf whose every path lies under it
# (dscreate finds instances only under PREFIX/etc/dirsrv), and a server that
# listens on 127.0.0.1 and on its ldapi socket alone. It holds one database,
# dc=kestrova,dc=test, without entries; cn=Directory Manager has a random
# password, in DIR/root.pw (readable by the user who made it alone), and the
# user who runs the server binds as it over DIR/ldapi with SASL EXTERNAL. A
# copy takes the golden's files with every path and the port changed (about
# 35 ms). start prints the instance's URLs, "ldap://127.0.0.1:PORT
# ldapi://...". stop and clear know only the servers of the instance: the pid
# in its pid file, or, while one starts (before it writes that file), the pid
# its lock names or that of an ns-slapd run with the instance's configuration
# folder; stop says so on standard error and exits 1 when none lives. A start
# that fails clears what it started, so a start tried again never meets it.
set -euo pipefail

readonly kSuffix="dc=kestrova,dc=test"
readonly kInstance=kestrova
readonly kDefaults=/usr/share/dirsrv/inf/defaults.inf
readonly kProject=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

die() {
  echo "ds389-server.sh: $*" >&2
  exit 1
}

usage() {
  sed -n '5,12p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

check_port() {
  if ! [[ $1 =~ ^[1-9][0-9]{0,4}$ ]] || [ "$1" -gt 65535 ]; then die "not a port: '$1'"; fi
}

# The folders of the instance in prefix DIR.
config_dir() { echo "$1/etc/dirsrv/slapd-$kInstance"; }
pid_file() { echo "$1/run/slapd-$kInstance.pid"; }
socket_file() { echo "$1/run/slapd-$kInstance.socket"; }

# The ldapi URL of a socket path: every byte outside [A-Za-z0-9._~-] escaped.
ldapi_url() {
  local path=$1 out="" c i
  for ((i = 0; i < ${#path}; i++)); do
    c=${path:i:1}
    case $c in
      [A-Za-z0-9._~-]) out+=$c ;;
      *) out+=$(printf '%%%02X' "'$c") ;;
    esac
  done
  printf 'ldapi://%s' "$out"
}

# Whether process PID lives; one that has ended but is not reaped yet (state
# Z) has gone.
alive() {
  local pid=$1 state
  [[ $pid =~ ^[0-9]+$ ]] || return 1
  kill -0 "$pid" 2>/dev/null || [ -d "/proc/$pid" ] || return 1
  state=$(sed -n 's/^.*) \(.\) .*$/\1/p' "/proc/$pid/stat" 2>/dev/null) || state=""
  [ "$state" != Z ]
}

# The pid of a live ns-slapd whose configuration folder (-D) is CONFIG.
config_pid() {
  local config=$1 file pid i
  local -a args
  for file in /proc/[0-9]*/cmdline; do
    mapfile -d '' -t args <"$file" 2>/dev/null || continue
    [ "${#args[@]}" -ge 3 ] && [ "${args[0]##*/}" = ns-slapd ] || continue
    for ((i = 1; i + 1 < ${#args[@]}; i++)); do
      [ "${args[i]}" = -D ] && [ "${args[i + 1]}" = "$config" ] || continue
      pid=${file#/proc/}
      pid=${pid%/cmdline}
      if alive "$pid"; then
        echo "$pid"
        return 0
      fi
    done
  done
  return 1
}

# The pid of the running server of instance DIR: its pid file's, or while it
# starts (before it writes that file) the one its lock names, or that of an
# ns-slapd of its configuration folder (a server between its start and its
# lock, or one that a start gave up on).
running_pid() {
  local file pid lock
  file=$(pid_file "$1")
  if [ -f "$file" ]; then
    pid=$(head -n 1 "$file" 2>/dev/null | tr -d ' \t\r') || pid=""
    if alive "$pid"; then
      echo "$pid"
      return 0
    fi
  fi
  for lock in "$1"/lock/server/*; do
    pid=${lock##*/}
    if alive "$pid"; then
      echo "$pid"
      return 0
    fi
  done
  config_pid "$(config_dir "$1")"
}

# What a golden instance is made from: this script and the server's version.
stamp() {
  printf '%s %s\n' "$(sha256sum <"${BASH_SOURCE[0]}" | cut -d' ' -f1)" \
    "$(dpkg-query -W -f='${Version}' 389-ds-base 2>/dev/null || ns-slapd -v 2>&1 | tail -n 1)"
}

# A port on 127.0.0.1 below the ephemeral range that nothing listens on now.
free_port() {
  local port i
  for ((i = 0; i < 64; i++)); do
    port=$((20000 + RANDOM % 12768))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  die "no free port found"
}

# The server's defaults.inf with every path of an instance under prefix P and
# without systemd.
prefix_defaults() {
  local p=$1
  sed -e 's|^with_systemd = .*|with_systemd = 0|' \
    -e "s|^data_dir = .*|data_dir = $p/share|" \
    -e "s|^tmp_dir = .*|tmp_dir = $p/tmp|" \
    -e "s|^sysconf_dir = .*|sysconf_dir = $p/etc|" \
    -e "s|^initconfig_dir = .*|initconfig_dir = $p/etc/default|" \
    -e "s|^config_dir = .*|config_dir = $p/etc/dirsrv/slapd-{instance_name}|" \
    -e "s|^local_state_dir = .*|local_state_dir = $p/var|" \
    -e "s|^run_dir = .*|run_dir = $p/run|" \
    -e "s|^ldapi = .*|ldapi = $p/run/slapd-{instance_name}.socket|" \
    -e "s|^pid_file = .*|pid_file = $p/run/slapd-{instance_name}.pid|" \
    -e "s|^inst_dir = .*|inst_dir = $p/lib/dirsrv/slapd-{instance_name}|" \
    -e "s|^tmpfiles_d = .*|tmpfiles_d = $p/etc/tmpfiles.d|" \
    -e "s|^schema_dir = .*|schema_dir = $p/etc/dirsrv/slapd-{instance_name}/schema|" \
    -e "s|^cert_dir = .*|cert_dir = $p/etc/dirsrv/slapd-{instance_name}|" \
    -e "s|^lock_dir = .*|lock_dir = $p/lock|" \
    -e "s|^log_dir = .*|log_dir = $p/log|" \
    -e "s|^access_log = .*|access_log = $p/log/access|" \
    -e "s|^audit_log = .*|audit_log = $p/log/audit|" \
    -e "s|^error_log = .*|error_log = $p/log/errors|" \
    -e "s|^security_log = .*|security_log = $p/log/security|" \
    -e "s|^db_dir = .*|db_dir = $p/db|" \
    -e "s|^db_home_dir = .*|db_home_dir = $p/db|" \
    -e "s|^backup_dir = .*|backup_dir = $p/bak|" \
    -e "s|^ldif_dir = .*|ldif_dir = $p/ldif|" \
    "$kDefaults"
}

# Makes the golden instance in the empty prefix P: the server's shipped
# configuration templates, the one of cn=config listening on 127.0.0.1 alone
# (also while dscreate runs the server), and one dscreate.
make_golden() {
  local p=$1 port inf
  [ -f "$kDefaults" ] || die "389-ds-base is not installed (no $kDefaults; scripts/deps.sh installs it)"
  mkdir -p "$p/share/dirsrv/inf" "$p/etc/dirsrv" "$p/tmp"
  prefix_defaults "$p" >"$p/share/dirsrv/inf/defaults.inf"
  cp -r /usr/share/dirsrv/data "$p/share/dirsrv/data"
  sed -i '/^dn: cn=config$/a nsslapd-listenhost: 127.0.0.1' "$p/share/dirsrv/data/template-dse.ldif"
  cp -r /etc/dirsrv/schema /etc/dirsrv/config "$p/etc/dirsrv/"
  (umask 077 && head -c 18 /dev/urandom | base64 | tr -d '\n/+=' >"$p/root.pw")
  port=$(free_port)
  inf="$p/tmp/instance.inf"
  (umask 077 && cat >"$inf" <<EOF
[general]
full_machine_name = localhost
start = False
systemd = False
selinux = False
[slapd]
instance_name = $kInstance
port = $port
root_password = $(cat "$p/root.pw")
self_sign_cert = False
user = $(id -un)
group = $(id -gn)
db_lib = mdb
[backend-userroot]
suffix = $kSuffix
sample_entries = no
EOF
  )
  if ! PREFIX=$p dscreate from-file "$inf" >"$p/dscreate.log" 2>&1; then
    rm -f "$inf"
    die "dscreate failed: $(tail -n 1 "$p/dscreate.log")"
  fi
  rm -f "$inf"
  # What the server left of its runs during dscreate.
  rm -f "$(pid_file "$p")" "$(socket_file "$p")" "$p"/log/*
  stamp >"$p/stamp"
}

# Makes the golden instance GOLDEN unless it is there and up to date, under a
# lock held while it is made.
golden() {
  local g=$1 lock=$1.lock
  mkdir -p "$(dirname "$g")"
  exec 9>"$lock"
  flock 9
  if [ -f "$g/stamp" ] && [ "$(cat "$g/stamp")" = "$(stamp)" ]; then
    exec 9>&-
    return 0
  fi
  rm -rf -- "$g"
  mkdir -p "$g"
  (make_golden "$g") || {
    rm -rf -- "$g"
    exit 1
  }
  exec 9>&-
}

# Copies the golden instance G into the empty prefix DIR, every path changed.
copy_golden() {
  local g=$1 dir=$2 file
  cp -a "$g/." "$dir/"
  rm -f "$dir/stamp" "$dir/dscreate.log"
  grep -rlIF "$g/" "$dir" | while read -r file; do sed -i "s|$g/|$dir/|g" "$file"; done
}

launch() {
  local dir=$1 port=$2 config
  config=$(config_dir "$dir")
  sed -i "s|^nsslapd-port: .*|nsslapd-port: $port|" "$config/dse.ldif"
  # The server writes its pid file late in its start: until then it has none.
  rm -f "$(pid_file "$dir")"
  # ns-slapd detaches, and its parent can exit 0 while the server fails.
  ns-slapd -D "$config" -i "$(pid_file "$dir")" >>"$dir/ns-slapd.log" 2>&1 ||
    die "$dir: ns-slapd did not start on 127.0.0.1:$port: $(tail -n 1 "$dir/ns-slapd.log")"
}

# The first line of the error log past byte OFFSET that says the server gave up.
fatal_line() {
  local dir=$1 offset=$2
  tail -c "+$((offset + 1))" "$dir/log/errors" 2>/dev/null | grep -m 1 -E ' - (CRIT|EMERG|ALERT) - '
}

# Waits until the server of DIR answers on PORT, then prints its URLs; a
# server that gave up (its pid file names no live process, or its error log
# past OFFSET says so) or does not answer within a minute fails the start.
await() {
  local dir=$1 port=$2 offset=$3 said
  while ((SECONDS < 60)); do
    if timeout 5 ldapsearch -x -o nettimeout=2 -H "ldap://127.0.0.1:$port" -b "" -s base -LLL \
      vendorVersion >/dev/null 2>&1; then
      echo "ldap://127.0.0.1:$port $(ldapi_url "$(socket_file "$dir")")"
      return 0
    fi
    if said=$(fatal_line "$dir" "$offset") ||
      { [ -f "$(pid_file "$dir")" ] && ! running_pid "$dir" >/dev/null; }; then
      give_up "$dir" "the server ended at start (is port $port taken?): ${said:-$(tail -n 1 "$dir/log/errors")}"
    fi
    sleep 0.02
  done
  give_up "$dir" "the server does not answer on 127.0.0.1:$port: $(tail -n 1 "$dir/log/errors" 2>/dev/null)"
}

# Ends a failed start of DIR for the reason WHY, after clearing what it started.
give_up() {
  local dir=$1 why=$2 left
  left=$(clear_servers "$dir" 2>&1) || die "$dir: $why; and what it started still runs: $left"
  die "$dir: $why"
}

start() {
  local dir=$1 port=$2 g pid offset
  check_port "$port"
  if [ ! -d "$(config_dir "$dir")" ]; then
    [ -z "$(ls -A -- "$dir")" ] || die "$dir: not empty and no instance; a new one needs a folder of its own"
    g=${NDS_389_GOLDEN:-$kProject/build/ds389-golden}
    case $g in /*) ;; *) g=$(pwd)/$g ;; esac
    golden "$g"
    copy_golden "$g" "$dir"
  fi
  if pid=$(running_pid "$dir"); then die "$dir: already running (pid $pid)"; fi
  offset=$(stat -c %s "$dir/log/errors" 2>/dev/null || echo 0)
  launch "$dir" "$port"
  SECONDS=0
  await "$dir" "$port" "$offset"
}

# Stops process PID by TERM and waits until it has gone (30 s at most).
terminate() {
  local pid=$1 i
  kill -TERM "$pid" 2>/dev/null || true
  for ((i = 0; i < 1500; i++)); do
    alive "$pid" || return 0
    sleep 0.02
  done
  echo "ns-slapd $pid did not stop" >&2
  return 1
}

stop() {
  local dir=$1 pid
  pid=$(running_pid "$dir") || die "$dir: no server of this script is running there"
  terminate "$pid" || exit 1
}

# Stops every server of instance DIR, one by one; 1 when one does not stop.
clear_servers() {
  local dir=$1 pid
  while pid=$(running_pid "$dir"); do
    terminate "$pid" || return 1
  done
}

[ $# -ge 2 ] || usage
command=$1
dir=$2
case $command in
  golden)
    [ $# -eq 2 ] || usage
    case $dir in /*) ;; *) dir=$(pwd)/$dir ;; esac
    golden "$dir"
    ;;
  start)
    [ $# -eq 3 ] || usage
    mkdir -p "$dir"
    start "$(cd "$dir" && pwd)" "$3"
    ;;
  stop)
    [ $# -eq 2 ] || usage
    [ -d "$dir" ] || die "$dir: no such folder"
    stop "$(cd "$dir" && pwd)"
    ;;
  clear)
    [ $# -eq 2 ] || usage
    [ -d "$dir" ] || die "$dir: no such folder"
    clear_servers "$(cd "$dir" && pwd)" || exit 1
    ;;
  *) usage ;;
esac
