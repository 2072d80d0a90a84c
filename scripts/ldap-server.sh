#!/usr/bin/env bash
# Private slapd instances for tests, the demo and people, and the one-off
# preparation of a stopped server for the schema tools.
#
#   ldap-server.sh start DIR [PORT]   start the server of DIR, making it first when
#                                     DIR holds none; PORT (default 3890) on 127.0.0.1
#   ldap-server.sh stop DIR           stop it by its pid and wait until it has gone
#   ldap-server.sh prepare DIR        give a stopped server cn={0}nds-attributes
#
# A new server holds the schema entries named by NDS_LDAP_SCHEMAS (default
# "core"; LDIF files of /etc/ldap/schema) after cn={0}nds-attributes, one
# database dc=kestrova,dc=test, and two identities with random passwords:
# cn=writer,dc=kestrova,dc=test may write cn=config, cn=reader,... may only read
# it; the peer root over DIR/ldapi (SASL EXTERNAL as the user who made the
# server) may manage it. Their passwords are in DIR/writer.pw and DIR/reader.pw,
# readable by that user alone. NDS_LDAP_UNPREPARED=1 makes a server without
# cn={0}nds-attributes. The server never uses the system instance's files.
#
# prepare takes a server folder of this script or any slapd configuration
# folder (such as /etc/ldap/slapd.d) of a server that is not running: it dumps
# the configuration with slapcat -n0, inserts cn={0}nds-attributes before every
# other schema entry, loads the result with slapadd -n0 into a new folder,
# checks it with slaptest and only then puts it in place, keeping the old one
# beside it as FOLDER.before-nds.
set -euo pipefail

readonly kSuffix="dc=kestrova,dc=test"
readonly kSchemaDir=/etc/ldap/schema
readonly kModuleDir=/usr/lib/ldap

die() {
  echo "ldap-server.sh: $*" >&2
  exit 1
}

usage() {
  sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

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

running_pid() {
  local dir=$1 pid
  [ -f "$dir/slapd.pid" ] || return 1
  pid=$(cat "$dir/slapd.pid")
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 1
  echo "$pid"
}

new_password() {
  local file=$1
  (umask 077 && head -c 18 /dev/urandom | base64 | tr -d '\n/+=' >"$file")
}

# Writes the configuration LDIF of a new server in DIR to standard output.
config_ldif() {
  local dir=$1 peer
  peer="gidNumber=$(id -g)+uidNumber=$(id -u),cn=peercred,cn=external,cn=auth"
  cat <<EOF
dn: cn=config
objectClass: olcGlobal
cn: config
olcPidFile: $dir/slapd.pid
olcArgsFile: $dir/slapd.args

dn: cn=module{0},cn=config
objectClass: olcModuleList
cn: module{0}
olcModulePath: $kModuleDir
olcModuleLoad: back_mdb

dn: cn=schema,cn=config
objectClass: olcSchemaConfig
cn: schema

EOF
  if [ "${NDS_LDAP_UNPREPARED:-0}" != 1 ]; then
    printf 'dn: cn={0}nds-attributes,cn=schema,cn=config\nobjectClass: olcSchemaConfig\ncn: {0}nds-attributes\n\n'
  fi
  local name
  for name in ${NDS_LDAP_SCHEMAS:-core}; do
    [ -f "$kSchemaDir/$name.ldif" ] || die "no schema $kSchemaDir/$name.ldif"
    cat "$kSchemaDir/$name.ldif"
    echo
  done
  cat <<EOF
dn: olcDatabase={-1}frontend,cn=config
objectClass: olcDatabaseConfig
objectClass: olcFrontendConfig
olcDatabase: {-1}frontend

dn: olcDatabase={0}config,cn=config
objectClass: olcDatabaseConfig
olcDatabase: {0}config
olcAccess: {0}to * by dn.exact="$peer" manage by dn.exact="cn=writer,$kSuffix" write by dn.exact="cn=reader,$kSuffix" read by * none

dn: olcDatabase={1}mdb,cn=config
objectClass: olcDatabaseConfig
objectClass: olcMdbConfig
olcDatabase: {1}mdb
olcDbDirectory: $dir/data
olcSuffix: $kSuffix
olcDbMaxSize: 67108864
olcAccess: {0}to attrs=userPassword by anonymous auth by * none
olcAccess: {1}to * by * read
EOF
}

identity_ldif() {
  local name=$1 hash=$2
  printf 'dn: cn=%s,%s\nobjectClass: organizationalRole\nobjectClass: simpleSecurityObject\ncn: %s\nuserPassword: %s\n\n' \
    "$name" "$kSuffix" "$name" "$hash"
}

make_server() {
  local dir=$1
  mkdir -p "$dir/slapd.d" "$dir/data"
  config_ldif "$dir" >"$dir/config.ldif"
  slapadd -n0 -F "$dir/slapd.d" -l "$dir/config.ldif" >"$dir/slapadd.log" 2>&1 ||
    die "slapadd of the configuration failed: $(tail -n 1 "$dir/slapadd.log")"
  new_password "$dir/writer.pw"
  new_password "$dir/reader.pw"
  {
    printf 'dn: %s\nobjectClass: dcObject\nobjectClass: organization\ndc: kestrova\no: Kestrova\n\n' "$kSuffix"
    identity_ldif writer "$(slappasswd -T "$dir/writer.pw")"
    identity_ldif reader "$(slappasswd -T "$dir/reader.pw")"
  } >"$dir/data.ldif"
  slapadd -n1 -F "$dir/slapd.d" -l "$dir/data.ldif" >>"$dir/slapadd.log" 2>&1 ||
    die "slapadd of the identities failed: $(tail -n 1 "$dir/slapadd.log")"
}

start() {
  local dir=$1 port=${2:-3890} url pid i
  [ -d "$dir/slapd.d" ] || make_server "$dir"
  if pid=$(running_pid "$dir"); then die "$dir: already running (pid $pid)"; fi
  url=$(ldapi_url "$dir/ldapi")
  echo "$port" >"$dir/port"
  slapd -F "$dir/slapd.d" -h "$url ldap://127.0.0.1:$port/" >>"$dir/slapd.log" 2>&1 ||
    die "slapd did not start: $(tail -n 1 "$dir/slapd.log")"
  for ((i = 0; i < 300; i++)); do
    if ldapsearch -x -H "$url" -b "" -s base -LLL namingContexts >/dev/null 2>&1; then
      echo "$url ldap://127.0.0.1:$port"
      return 0
    fi
    pid=$(running_pid "$dir") || die "slapd ended at start; see $dir/slapd.log"
    sleep 0.05
  done
  die "slapd does not answer on $url"
}

stop() {
  local dir=$1 pid i
  pid=$(running_pid "$dir") || return 0
  kill -TERM "$pid"
  for ((i = 0; i < 600; i++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.05
  done
  die "slapd $pid did not stop"
}

# Renumbers the schema entries of a slapcat -n0 dump one place on and puts an
# empty cn={0}nds-attributes before them.
insert_attribute_entry() {
  awk '
    function bump(line, prefix,    rest, n) {
      rest = substr(line, length(prefix) + 2)
      n = substr(rest, 1, index(rest, "}") - 1)
      return prefix "{" (n + 1) "}" substr(rest, index(rest, "}") + 1)
    }
    /^dn: cn=\{[0-9]+\}.*,cn=schema,cn=config$/ { inschema = 1; print bump($0, "dn: cn="); next }
    /^dn: / { inschema = 0 }
    inschema && /^cn: \{[0-9]+\}/ { print bump($0, "cn: "); next }
    { print }
    /^dn: cn=schema,cn=config$/ { afterroot = 1 }
    afterroot && /^$/ {
      print "dn: cn={0}nds-attributes,cn=schema,cn=config"
      print "objectClass: olcSchemaConfig"
      print "cn: {0}nds-attributes"
      print ""
      afterroot = 0
    }
  '
}

prepare() {
  local dir=$1 conf work pid
  if [ -d "$dir/slapd.d" ]; then conf=$dir/slapd.d; else conf=$dir; fi
  [ -f "$conf/cn=config.ldif" ] || die "$dir: no slapd configuration folder"
  if pid=$(running_pid "$dir" 2>/dev/null); then die "$dir: the server is running (pid $pid); stop it first"; fi
  conf=$(cd "$conf" && pwd)
  work=$(mktemp -d "$conf.prepare.XXXXXX")
  slapcat -n0 -F "$conf" -o ldif_wrap=no -l "$work/before.ldif" 2>"$work/log" ||
    die "slapcat -n0 failed: $(tail -n 1 "$work/log")"
  if grep -q '^dn: cn={[0-9]*}nds-attributes,cn=schema,cn=config$' "$work/before.ldif"; then
    rm -rf "$work"
    echo "$conf: already prepared"
    return 0
  fi
  insert_attribute_entry <"$work/before.ldif" >"$work/after.ldif"
  mkdir "$work/slapd.d"
  slapadd -n0 -F "$work/slapd.d" -l "$work/after.ldif" 2>"$work/log" ||
    die "slapadd -n0 of the prepared configuration failed: $(tail -n 1 "$work/log"); nothing changed"
  slaptest -u -F "$work/slapd.d" >"$work/log" 2>&1 ||
    die "slaptest of the prepared configuration failed: $(tail -n 1 "$work/log"); nothing changed"
  chown -R --reference="$conf" "$work/slapd.d"
  chmod --reference="$conf" "$work/slapd.d"
  [ ! -e "$conf.before-nds" ] || die "$conf.before-nds exists; move it away first"
  mv "$conf" "$conf.before-nds"
  mv "$work/slapd.d" "$conf"
  rm -rf "$work"
  echo "$conf: prepared (the old configuration is $conf.before-nds)"
}

[ $# -ge 2 ] || usage
command=$1
dir=$2
case $command in
  start)
    [ $# -le 3 ] || usage
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    start "$dir" "${3:-3890}"
    ;;
  stop)
    [ $# -eq 2 ] || usage
    [ -d "$dir" ] || die "$dir: no such folder"
    stop "$(cd "$dir" && pwd)"
    ;;
  prepare)
    [ $# -eq 2 ] || usage
    [ -d "$dir" ] || die "$dir: no such folder"
    prepare "$(cd "$dir" && pwd)"
    ;;
  *) usage ;;
esac
