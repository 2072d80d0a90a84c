#!/usr/bin/env bash
# Private 389 Directory Server instances for tests, the demo and people,
# without systemd and never the system's instances.
#
#   ds389-server.sh golden GOLDEN    make in GOLDEN a stopped instance to copy, unless it
#                                    holds one made by this script for the installed server
#   ds389-server.sh start DIR PORT   start the instance of DIR, copying it first from the
#                                    golden instance when DIR holds none; PORT on 127.0.0.1
#   ds389-server.sh suppliers DIR1 PORT1 DIR2 PORT2
#                                    start two instances as start does and make them
#                                    suppliers of dc=kestrova,dc=test to each other
#   ds389-server.sh stop DIR...      stop the instance of each DIR by its pid and wait until
#                                    it has gone; exit 1 when one of them runs no server
#   ds389-server.sh pause DIR...     pause the agreements of each running supplier
#   ds389-server.sh resume DIR...    resume them, after a pause or a stop and start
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
# copy takes the golden's files with every path and the port changed, its
# configuration folder named slapd-kestrova-XXXXXXXX of its own (about 35 ms). start prints the instance's URLs, "ldap://127.0.0.1:PORT
# ldapi://...". stop and clear know only the servers of the instance: the pid
# in its pid file, or, while one starts (before it writes that file), the pid
# its lock names or that of an ns-slapd run with the instance's configuration
# folder; stop says so on standard error and exits 1 when none lives. A start
# that fails clears what it started, so a start tried again never meets it.
# stop pauses the agreements of a supplier before it stops (into
# DIR/paused-agreements, as pause does), and start leaves them paused, so
# that a restarted supplier serves what it served before until resume.
#
# suppliers starts both instances side by side (copies of the golden one, or
# instances of DIR1 and DIR2 that are not replicated yet) and joins them over
# loopback: each gets cn=replication manager,cn=config (one random password,
# in DIR/replication.pw of both), a supplier replica of the suffix (replica
# IDs 1 and 2) and an agreement to the other; DIR1 gets the suffix entry and
# initialises DIR2 from it before DIR2's agreement back is made, so no
# agreement ever binds to a server that cannot take it yet. It prints start's
# line for each, in order. Stop them together (stop DIR1 DIR2).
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
  sed -n '5,17p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

check_port() {
  if ! [[ $1 =~ ^[1-9][0-9]{0,4}$ ]] || [ "$1" -gt 65535 ]; then die "not a port: '$1'"; fi
}

# The folders of the instance in prefix DIR.
# An instance's configuration folder: each copy names its own
# (slapd-kestrova-XXXXXXXX), since the server names its shared-memory
# statistics after that folder and two servers side by side of one name
# take each other's (an EMERG line, or a server that ends at start).
config_dir() {
  local found
  for found in "$1/etc/dirsrv/slapd-$kInstance"*; do
    [ -d "$found" ] && { echo "$found"; return 0; }
  done
  echo "$1/etc/dirsrv/slapd-$kInstance"
}
pid_file() { echo "$1/run/slapd-$kInstance.pid"; }
socket_file() { echo "$1/run/slapd-$kInstance.socket"; }

# ldapi_url and alive.
source "$(dirname "${BASH_SOURCE[0]}")/server-common.sh"

# The pid of a live ns-slapd whose configuration folder (-D) is CONFIG.
config_pid() {
  local config=$1 file pid i
  local -a args
  for file in /proc/[0-9]*/cmdline; do
    # A process that ended since the glob leaves no file: say nothing of it.
    { mapfile -d '' -t args <"$file"; } 2>/dev/null || continue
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
    # A pid file left by a server that has gone can name another process now.
    if alive "$pid" && grep -qa ns-slapd "/proc/$pid/cmdline" 2>/dev/null; then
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
  (make_golden_at "$g") || {
    rm -rf -- "$g"
    exit 1
  }
  exec 9>&-
}

# Makes the golden instance in the empty folder G. dscreate runs the server
# at the instance's own paths, and the server takes no ldapi socket path of
# 104 bytes or more: under a long build path the instance is made in a short
# folder of its own and then moved into G, every path changed (copies of it
# run in folders of their own).
make_golden_at() {
  local g=$1 socket short file
  socket="$g/run/slapd-$kInstance.socket"
  if [ "${#socket}" -lt 104 ]; then
    make_golden "$g"
    return
  fi
  short=$(mktemp -d /tmp/nds-389-golden-XXXXXX)
  (make_golden "$short") || {
    rm -rf -- "$short"
    exit 1
  }
  cp -a "$short/." "$g/"
  rm -rf -- "$short"
  unfold_ldif "$g/etc/dirsrv/slapd-$kInstance"
  grep -rlIF "$short/" "$g" | while read -r file; do sed -i "s|$short/|$g/|g" "$file"; done
}

# The server folds its LDIF files at 78 columns, so a long path may be cut in
# two: the files under FOLDER are unfolded, which the server reads as the same.
unfold_ldif() {
  local folder=$1 file
  find "$folder" -name '*.ldif*' -type f | while read -r file; do
    awk 'NR > 1 && /^ / { line = line substr($0, 2); next }
         NR > 1 { print line } { line = $0 } END { if (NR) print line }' "$file" >"$file.unfolded"
    cat "$file.unfolded" >"$file"
    rm "$file.unfolded"
  done
}

# Copies the golden instance G into the empty prefix DIR, every path changed.
copy_golden() {
  local g=$1 dir=$2 file config
  config=slapd-$kInstance-$(od -An -N4 -tx1 /dev/urandom | tr -d ' \n')
  cp -a "$g/." "$dir/"
  rm -f "$dir/stamp" "$dir/dscreate.log"
  mv "$dir/etc/dirsrv/slapd-$kInstance" "$dir/etc/dirsrv/$config"
  unfold_ldif "$dir/etc/dirsrv/$config"
  grep -rlIF "$g/" "$dir" | while read -r file; do
    sed -i -e "s|$g/etc/dirsrv/slapd-$kInstance\([/']\)|$dir/etc/dirsrv/$config\1|g" \
      -e "s|$g/etc/dirsrv/slapd-$kInstance\$|$dir/etc/dirsrv/$config|" -e "s|$g/|$dir/|g" "$file"
  done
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

# Resumes the agreements that stop or pause paused in the running instance of DIR.
resume_agreements() {
  local dir=$1
  [ -f "$dir/paused-agreements" ] || return 0
  set_agreements "$dir" on <"$dir/paused-agreements"
  rm -f "$dir/paused-agreements"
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

# Pauses the enabled agreements of the running instance of DIR (into
# DIR/paused-agreements, which resume resumes) and waits, 10 s at most, until
# none is in a session: a supplier whose stop cuts a session makes the other
# log an error.
pause_agreements() {
  local dir=$1 agreements i
  agreements=$(enabled_agreements "$dir") || agreements=""
  [ -n "$agreements" ] || return 0
  set_agreements "$dir" off <<<"$agreements"
  echo "$agreements" >>"$dir/paused-agreements"
  for ((i = 0; i < 500; i++)); do
    ldapsearch -Q -Y EXTERNAL -H "$(ldapi_url "$(socket_file "$dir")")" -LLL -o ldif_wrap=no \
      -b "cn=mapping tree,cn=config" \
      "(&(objectClass=nsds5replicationagreement)(nsds5replicaUpdateInProgress=TRUE))" 1.1 |
      grep -q '^dn: ' || return 0
    sleep 0.02
  done
}

stop() {
  local dir=$1 pid
  pid=$(running_pid "$dir") || die "$dir: no server of this script is running there"
  pause_agreements "$dir"
  terminate "$pid" || exit 1
  rm -f "$(pid_file "$dir")"
}

# Stops every server of instance DIR, one by one; 1 when one does not stop.
clear_servers() {
  local dir=$1 pid
  while pid=$(running_pid "$dir"); do
    terminate "$pid" || return 1
  done
}

# The DNs of the enabled agreements of the running instance of DIR, a line each.
enabled_agreements() {
  ldapsearch -Q -Y EXTERNAL -H "$(ldapi_url "$(socket_file "$1")")" -LLL -o ldif_wrap=no \
    -b "cn=mapping tree,cn=config" \
    "(&(objectClass=nsds5replicationagreement)(!(nsds5ReplicaEnabled=off)))" 1.1 |
    sed -n 's/^dn: //p'
}

# Sets nsds5ReplicaEnabled to STATE (on or off) in each agreement of the
# instance of DIR whose DN is a line of standard input.
set_agreements() {
  local dir=$1 state=$2 dn
  while read -r dn; do
    [ -n "$dn" ] || continue
    printf 'dn: %s\nchangetype: modify\nreplace: nsds5ReplicaEnabled\nnsds5ReplicaEnabled: %s\n\n' \
      "$dn" "$state"
  done | as_root "$dir"
}

# ldapmodify of standard input as the peer root of the instance of DIR.
as_root() {
  ldapmodify -Q -Y EXTERNAL -H "$(ldapi_url "$(socket_file "$1")")" >/dev/null
}

readonly kReplicationDn="cn=replication manager,cn=config"
readonly kReplicaDn='cn=replica,cn=dc\3Dkestrova\2Cdc\3Dtest,cn=mapping tree,cn=config'

# The replication identity and a supplier replica of the suffix with ID RID
# in the running instance of DIR, with the password of FILE.
make_supplier() {
  local dir=$1 rid=$2 file=$3
  as_root "$dir" <<EOF
dn: $kReplicationDn
changetype: add
objectClass: top
objectClass: person
objectClass: inetOrgPerson
cn: replication manager
sn: replication manager
userPassword: $(cat "$file")
nsIdleTimeout: 0

dn: $kReplicaDn
changetype: add
objectClass: top
objectClass: nsds5replica
objectClass: extensibleObject
cn: replica
nsDS5ReplicaRoot: $kSuffix
nsDS5ReplicaType: 3
nsDS5Flags: 1
nsDS5ReplicaId: $rid
nsDS5ReplicaBindDN: $kReplicationDn
EOF
}

# The LDIF of an agreement to the supplier on 127.0.0.1:PORT, bound as the
# replication identity with the password of FILE.
agreement() {
  local port=$1 file=$2
  cat <<EOF
dn: cn=to-$port,$kReplicaDn
changetype: add
objectClass: top
objectClass: nsds5replicationagreement
cn: to-$port
nsDS5ReplicaHost: 127.0.0.1
nsDS5ReplicaPort: $port
nsDS5ReplicaBindDN: $kReplicationDn
nsDS5ReplicaBindMethod: SIMPLE
nsDS5ReplicaTransportInfo: LDAP
nsDS5ReplicaRoot: $kSuffix
nsDS5ReplicaCredentials: $(cat "$file")
EOF
}

# Waits until the agreement of DIR to PORT has initialised its consumer;
# fails with the agreement's status when that failed.
await_init() {
  local dir=$1 port=$2 status i
  for ((i = 0; i < 3000; i++)); do
    status=$(ldapsearch -Q -Y EXTERNAL -H "$(ldapi_url "$(socket_file "$dir")")" -LLL \
      -o ldif_wrap=no -s base -b "cn=to-$port,$kReplicaDn" \
      nsds5BeginReplicaRefresh nsds5replicaLastInitStatus)
    if ! grep -qi '^nsds5BeginReplicaRefresh:' <<<"$status"; then
      grep -qi '^nsds5replicaLastInitStatus:.*Total update succeeded' <<<"$status" && return 0
      die "$dir: initialising 127.0.0.1:$port failed: $(grep -i LastInitStatus <<<"$status")"
    fi
    sleep 0.02
  done
  die "$dir: initialising 127.0.0.1:$port did not end within a minute"
}

suppliers() {
  local dir1=$1 port1=$2 dir2=$3 port2=$4 out1 out2 file pid1 pid2 failed=0 rid
  check_port "$port1"
  check_port "$port2"
  [ "$port1" != "$port2" ] || die "the suppliers need two ports"
  out1=$(mktemp)
  out2=$(mktemp)
  # Side by side; the golden instance is made once, under its lock.
  (start "$dir1" "$port1") >"$out1" 2>&1 &
  pid1=$!
  (start "$dir2" "$port2") >"$out2" 2>&1 &
  pid2=$!
  wait "$pid1" || failed=1
  wait "$pid2" || failed=1
  if [ "$failed" = 1 ]; then
    clear_servers "$dir1" 2>/dev/null || true
    clear_servers "$dir2" 2>/dev/null || true
    cat "$out1" "$out2" >&2
    rm -f "$out1" "$out2"
    exit 1
  fi
  file=$dir1/replication.pw
  (umask 077 && head -c 18 /dev/urandom | base64 | tr -d '\n/+=' >"$file")
  (umask 077 && cp "$file" "$dir2/replication.pw")
  make_supplier "$dir1" 1 "$file"
  make_supplier "$dir2" 2 "$file"
  # The suffix entry, and the keep-alive entry of each replica as the server
  # makes it: DIR2 finds its own in the data DIR1 sends, rather than adding it
  # while that data arrives (which made the server log a refused change).
  {
    printf 'dn: %s\nchangetype: add\nobjectClass: top\nobjectClass: domain\ndc: kestrova\n\n' \
      "$kSuffix"
    for rid in 1 2; do
      printf 'dn: cn=repl keep alive %s,%s\nchangetype: add\nobjectClass: top\n' "$rid" "$kSuffix"
      printf 'objectClass: ldapsubentry\nobjectClass: extensibleObject\n'
      printf 'cn: repl keep alive %s\nkeepalivetimestamp: 0\n\n' "$rid"
    done
    agreement "$port2" "$file"
    echo "nsds5BeginReplicaRefresh: start"
  } | as_root "$dir1"
  await_init "$dir1" "$port2"
  agreement "$port1" "$file" | as_root "$dir2"
  cat "$out1" "$out2"
  rm -f "$out1" "$out2"
}

# Stops the instances of every DIR at once (suppliers that replicate each
# other: one left running would try the others and log their absence), the
# agreements of every one paused before any stops; every server is stopped
# and waited for, the first failure is reported.
stop_together() {
  local dir pids=() failed=0
  for dir in "$@"; do
    dir=$(cd "$dir" && pwd)
    running_pid "$dir" >/dev/null || die "$dir: no server of this script is running there"
    pause_agreements "$dir"
  done
  for dir in "$@"; do
    (stop "$(cd "$dir" && pwd)") &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  return "$failed"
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
  suppliers)
    [ $# -eq 5 ] || usage
    mkdir -p "$dir" "$4"
    suppliers "$(cd "$dir" && pwd)" "$3" "$(cd "$4" && pwd)" "$5"
    ;;
  pause | resume)
    shift
    for dir in "$@"; do
      dir=$(cd "$dir" && pwd)
      running_pid "$dir" >/dev/null || die "$dir: no server of this script is running there"
      if [ "$command" = pause ]; then pause_agreements "$dir"; else resume_agreements "$dir"; fi
    done
    ;;
  stop)
    shift
    for dir in "$@"; do [ -d "$dir" ] || die "$dir: no such folder"; done
    if [ $# -eq 1 ]; then
      stop "$(cd "$1" && pwd)"
    else
      stop_together "$@"
    fi
    ;;
  clear)
    [ $# -eq 2 ] || usage
    [ -d "$dir" ] || die "$dir: no such folder"
    clear_servers "$(cd "$dir" && pwd)" || exit 1
    ;;
  *) usage ;;
esac
