#!/usr/bin/env bash
# Private slapd instances for tests, the demo and people, and the one-off
# preparation of stopped servers for the schema tools.
#
#   ldap-server.sh start DIR [PORT]    start the server of DIR, making it first when DIR
#                                      holds none; PORT (default 3890) on 127.0.0.1
#   ldap-server.sh stop DIR            stop the server this script started in DIR by its
#                                      pid and wait until it has gone; exit 1 when none runs
#   ldap-server.sh replica PROVIDER_DIR DIR PORT
#                                      make and start in DIR a consumer of cn=config of
#                                      the running server of PROVIDER_DIR
#   ldap-server.sh providers DIR1 PORT1 DIR2 PORT2
#                                      make and start two servers of one configuration
#                                      that replicate cn=config both ways
#   ldap-server.sh prepare [--dry-run] DIR
#                                      give a stopped server the attribute entries
#                                      cn={0}nds-attributes ... and move the attribute
#                                      types our programs wrote into them (schprep)
#   ldap-server.sh prepare-all [--dry-run] DIR...
#                                      prepare a stopped replicated set, its provider
#                                      first (schprep)
#
# A new server holds, before every other schema entry, the attribute entries
# cn={0}nds-attributes, cn={1}nds-attributes-2 ... cn={k-1}nds-attributes-k,
# k = NDS_LDAP_ATTRIBUTE_ENTRIES (default 1 for start; NDS_LDAP_UNPREPARED=1
# makes none), then the schema entries named by NDS_LDAP_SCHEMAS (default
# "core"; LDIF files of /etc/ldap/schema, or absolute paths of LDIF files),
# one database dc=kestrova,dc=test,
# and two identities with random passwords: cn=writer,dc=kestrova,dc=test may
# write cn=config, cn=reader,... may only read it; the peer root over DIR/ldapi
# (SASL EXTERNAL as the user who made the server) may manage it. Their
# passwords are in DIR/writer.pw and DIR/reader.pw, readable by that user
# alone. The server never uses the system instance's files.
#
# A provider of cn=config has the syncprov overlay on olcDatabase={0}config
# (module syncprov of /usr/lib/ldap) and a third identity,
# cn=replicator,dc=kestrova,dc=test (password in DIR/replicator.pw), that the
# configuration's ACL lets read cn=config. start makes a new server a provider
# when NDS_LDAP_PROVIDER=1; replica makes one of a running server that is not
# one yet, over ldapi as the peer root.
#
# replica seeds DIR from the provider's slapcat -n0 and slapcat -n1 (never a
# separate load: other entryUUIDs would make the consumer delete its own
# databases), with the settings of its own: olcPidFile, olcArgsFile,
# olcDbDirectory in DIR, and on olcDatabase={0}config an olcSyncrepl of
# cn=config from ldap://127.0.0.1:PROVIDER_PORT bound as the replicator, and
# olcUpdateRef naming that URL, so that a write gets a referral (result 10);
# NDS_LDAP_NO_UPDATE_REF=1 leaves it out (a write then gets 53, "shadow
# context"). The consumer keeps a persistent search open, so a change reaches
# it at once; NDS_LDAP_SYNC_INTERVAL=SECONDS makes it poll instead, every
# SECONDS (type=refreshOnly), as a consumer that lags does. A server's own settings (olcPidFile, olcArgsFile, olcServerID,
# olcSyncrepl, olcUpdateRef, olcMultiProvider, olcDbDirectory) never
# replicate. The consumer's data is a copy of the provider's, which does not
# replicate; only cn=config does. It starts as start does and prints what
# start prints. providers makes DIR1 and DIR2 likewise, with olcServerID 1 and
# 2, olcMultiProvider TRUE, syncprov on both and each replicating from the
# other, starts both and prints one line for each. Stop a provider before its
# consumers.
#
# stop knows only the server whose pid is in DIR/slapd.pid; when that file is
# missing or names no live process it says so on standard error
# ("ldap-server.sh: DIR: no server of this script is running there") and
# exits 1.
#
# prepare and prepare-all are the project's program schprep (build/bin/schprep
# of the project's build, or NDS_SCHPREP): "ldap-server.sh prepare [--dry-run]
# DIR" runs "schprep prepare [--dry-run] DIR", and prepare-all likewise (see
# schprep --help and the README). prepare takes a server folder of this script
# or any slapd configuration folder (such as /etc/ldap/slapd.d) of a server
# that is not running, gives it the k attribute entries (k =
# NDS_LDAP_ATTRIBUTE_ENTRIES, default 8), moves our attribute types into
# them, prints every schema entry it renumbers, and refuses a folder a slapd
# serves and a configuration that replicates cn=config (the message names
# prepare-all). prepare-all DIR... takes the stopped servers of one replicated
# set, its provider first, prepares the first and gives every other one the
# first's prepared schema entries, every other setting of each kept.
# start, replica and providers need perl with MIME::Base64 (on Debian in
# libperl, which slapd depends on) for the values slapcat writes base64-encoded.
set -euo pipefail

readonly kSuffix="dc=kestrova,dc=test"
readonly kSchemaDir=/etc/ldap/schema
readonly kModuleDir=/usr/lib/ldap
# The program that prepares a configuration (prepare/schprep.cpp), as the
# project's default build makes it; NDS_SCHPREP names another.
readonly kSchprep=${NDS_SCHPREP:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/bin/schprep}

die() {
  echo "ldap-server.sh: $*" >&2
  exit 1
}

usage() {
  sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

# ldapi_url and alive.
source "$(dirname "${BASH_SOURCE[0]}")/server-common.sh"

# The pid in a pid file when it names a live process.
live_pid_of() {
  local file=$1 pid
  [ -f "$file" ] || return 1
  pid=$(head -n 1 "$file" 2>/dev/null | tr -d ' \t\r') || return 1
  alive "$pid" || return 1
  echo "$pid"
}

running_pid() {
  live_pid_of "$1/slapd.pid"
}

new_password() {
  local file=$1
  (umask 077 && head -c 18 /dev/urandom | base64 | tr -d '\n/+=' >"$file")
}

peer_dn() {
  echo "gidNumber=$(id -g)+uidNumber=$(id -u),cn=peercred,cn=external,cn=auth"
}

# The number of attribute entries a command gives a server:
# NDS_LDAP_ATTRIBUTE_ENTRIES, or the command's default DEFAULT.
attribute_entries() {
  local count=${NDS_LDAP_ATTRIBUTE_ENTRIES:-$1}
  [[ $count =~ ^[1-9][0-9]{0,2}$ ]] ||
    die "NDS_LDAP_ATTRIBUTE_ENTRIES must be a number from 1 to 999, not '$count'"
  echo "$count"
}

# The name of attribute entry I (from 0): nds-attributes, nds-attributes-2 ...
attribute_entry_name() {
  if [ "$1" = 0 ]; then echo nds-attributes; else echo "nds-attributes-$(($1 + 1))"; fi
}

# The ACL rule of cn=config that lets the replication identity read it; the
# rules after it decide for every other identity.
readonly kReplicatorDn="cn=replicator,$kSuffix"
readonly kReplicatorRule="to * by dn.exact=\"$kReplicatorDn\" read by * break"

# The settings of a server of a replicated set that are its own: never
# replicated (syncrepl's exattrs) and kept when it is seeded again.
readonly kOwnSettings="olcPidFile,olcArgsFile,olcServerID,olcSyncrepl,olcUpdateRef,olcMultiProvider,olcDbDirectory"

# The olcSyncrepl value of a server that replicates cn=config from the server
# at 127.0.0.1:PORT, bound as the replication identity with the password of FILE.
syncrepl_value() {
  local rid=$1 port=$2 file=$3
  printf 'rid=%s provider=ldap://127.0.0.1:%s bindmethod=simple binddn="%s" credentials=%s' \
    "$rid" "$port" "$kReplicatorDn" "$(cat "$file")"
  local interval=${NDS_LDAP_SYNC_INTERVAL:-} type=refreshAndPersist
  if [ -n "$interval" ]; then
    type=$(printf 'refreshOnly interval=%02d:%02d:%02d:%02d' $((interval / 86400)) \
      $((interval % 86400 / 3600)) $((interval % 3600 / 60)) $((interval % 60)))
  fi
  printf ' searchbase="cn=config" type=%s timeout=1 retry="1 +" exattrs="%s"' "$type" \
    "$kOwnSettings"
}

# Writes the configuration LDIF of a new server in DIR to standard output;
# with NDS_LDAP_PROVIDER=1 a provider of cn=config.
config_ldif() {
  local dir=$1 peer entries i name rules provider=${NDS_LDAP_PROVIDER:-0}
  peer=$(peer_dn)
  printf 'dn: cn=config\nobjectClass: olcGlobal\ncn: config\n'
  printf 'olcPidFile: %s/slapd.pid\nolcArgsFile: %s/slapd.args\n\n' "$dir" "$dir"
  printf 'dn: cn=module{0},cn=config\nobjectClass: olcModuleList\ncn: module{0}\n'
  printf 'olcModulePath: %s\nolcModuleLoad: back_mdb\n' "$kModuleDir"
  if [ "$provider" = 1 ]; then echo "olcModuleLoad: syncprov"; fi
  printf '\ndn: cn=schema,cn=config\nobjectClass: olcSchemaConfig\ncn: schema\n\n'
  if [ "${NDS_LDAP_UNPREPARED:-0}" != 1 ]; then
    entries=$(attribute_entries 1)
    for ((i = 0; i < entries; i++)); do
      name=$(attribute_entry_name "$i")
      printf 'dn: cn={%d}%s,cn=schema,cn=config\nobjectClass: olcSchemaConfig\ncn: {%d}%s\n\n' \
        "$i" "$name" "$i" "$name"
    done
  fi
  local file
  for name in ${NDS_LDAP_SCHEMAS:-core}; do
    # A name of /etc/ldap/schema, or an LDIF file's absolute path.
    case $name in
      /*) file=$name ;;
      *) file=$kSchemaDir/$name.ldif ;;
    esac
    [ -f "$file" ] || die "no schema $file"
    cat "$file"
    echo
  done
  rules="to * by dn.exact=\"$peer\" manage by dn.exact=\"cn=writer,$kSuffix\" write"
  rules+=" by dn.exact=\"cn=reader,$kSuffix\" read by * none"
  printf 'dn: olcDatabase={-1}frontend,cn=config\nobjectClass: olcDatabaseConfig\n'
  printf 'objectClass: olcFrontendConfig\nolcDatabase: {-1}frontend\n\n'
  printf 'dn: olcDatabase={0}config,cn=config\nobjectClass: olcDatabaseConfig\n'
  printf 'olcDatabase: {0}config\n'
  if [ "$provider" = 1 ]; then
    printf 'olcAccess: {0}%s\nolcAccess: {1}%s\n\n' "$kReplicatorRule" "$rules"
    printf 'dn: olcOverlay={0}syncprov,olcDatabase={0}config,cn=config\n'
    printf 'objectClass: olcOverlayConfig\nobjectClass: olcSyncProvConfig\nolcOverlay: {0}syncprov\n\n'
  else
    printf 'olcAccess: {0}%s\n\n' "$rules"
  fi
  printf 'dn: olcDatabase={1}mdb,cn=config\nobjectClass: olcDatabaseConfig\nobjectClass: olcMdbConfig\n'
  printf 'olcDatabase: {1}mdb\nolcDbDirectory: %s/data\nolcSuffix: %s\nolcDbMaxSize: 67108864\n' \
    "$dir" "$kSuffix"
  printf 'olcAccess: {0}to attrs=userPassword by anonymous auth by * none\n'
  printf 'olcAccess: {1}to * by * read\n'
}

identity_ldif() {
  local name=$1 hash=$2
  printf 'dn: cn=%s,%s\nobjectClass: organizationalRole\nobjectClass: simpleSecurityObject\ncn: %s\nuserPassword: %s\n\n' \
    "$name" "$kSuffix" "$name" "$hash"
}

# Makes a new server in DIR; OWN, when given, is an LDIF file of settings of
# its own (kOwnSettings) that replace those of the new configuration.
make_server() {
  local dir=$1 own=${2:-}
  mkdir -p "$dir/slapd.d" "$dir/data"
  # Readable by its user alone: a syncrepl value holds a password.
  (umask 077 && config_ldif "$dir" >"$dir/config.ldif")
  if [ -n "$own" ]; then
    ldif_tool own "$dir/config.ldif" "$own" "$dir/config.ldif" 2>"$dir/slapadd.log" ||
      die "$(tail -n 1 "$dir/slapadd.log")"
  fi
  slapadd -n0 -F "$dir/slapd.d" -l "$dir/config.ldif" >"$dir/slapadd.log" 2>&1 ||
    die "slapadd of the configuration failed: $(tail -n 1 "$dir/slapadd.log")"
  local -a names=(writer reader) files=() hashes=()
  local i name
  if [ "${NDS_LDAP_PROVIDER:-0}" = 1 ]; then names+=(replicator); fi
  for name in "${names[@]}"; do
    [ -f "$dir/$name.pw" ] || new_password "$dir/$name.pw"
    files+=("$dir/$name.pw")
  done
  mapfile -t hashes < <(ldif_tool ssha "${files[@]}")
  [ "${#hashes[@]}" = "${#names[@]}" ] || die "cannot hash the passwords of $dir"
  {
    printf 'dn: %s\nobjectClass: dcObject\nobjectClass: organization\ndc: kestrova\no: Kestrova\n\n' "$kSuffix"
    for ((i = 0; i < ${#names[@]}; i++)); do identity_ldif "${names[i]}" "${hashes[i]}"; done
  } >"$dir/data.ldif"
  slapadd -n1 -F "$dir/slapd.d" -l "$dir/data.ldif" >>"$dir/slapadd.log" 2>&1 ||
    die "slapadd of the identities failed: $(tail -n 1 "$dir/slapadd.log")"
}

# Starts slapd on the configuration of DIR on PORT, without waiting.
launch() {
  local dir=$1 port=$2
  echo "$port" >"$dir/port"
  local said
  if ! slapd -F "$dir/slapd.d" -h "$(ldapi_url "$dir/ldapi") ldap://127.0.0.1:$port/" \
    >>"$dir/slapd.log" 2>&1; then
    said=$(tail -n 1 "$dir/slapd.log")
    die "$dir: slapd did not start on 127.0.0.1:$port (is the port taken?)${said:+: $said}"
  fi
}

# Waits until the server of DIR answers, then prints its URLs.
await() {
  local dir=$1 url pid i
  url=$(ldapi_url "$dir/ldapi")
  for ((i = 0; i < 300; i++)); do
    if ldapsearch -x -H "$url" -b "" -s base -LLL namingContexts >/dev/null 2>&1; then
      echo "$url ldap://127.0.0.1:$(cat "$dir/port")"
      return 0
    fi
    pid=$(running_pid "$dir") || die "slapd ended at start; see $dir/slapd.log"
    sleep 0.05
  done
  die "slapd does not answer on $url"
}

start() {
  local dir=$1 port=${2:-3890} pid name
  check_port "$port"
  if [ ! -d "$dir/slapd.d" ]; then
    # A server that does not start is not left half made.
    attribute_entries 1 >/dev/null
    for name in slapd.d data config.ldif data.ldif slapadd.log writer.pw reader.pw replicator.pw \
      port slapd.log ldapi; do
      [ -e "$dir/$name" ] || undo+=("$dir/$name")
    done
    make_server "$dir"
  fi
  if pid=$(running_pid "$dir"); then die "$dir: already running (pid $pid)"; fi
  launch "$dir" "$port"
  await "$dir"
}

stop() {
  local dir=$1 pid i
  pid=$(running_pid "$dir") || die "$dir: no server of this script is running there"
  kill -TERM "$pid"
  for ((i = 0; i < 600; i++)); do
    alive "$pid" || return 0
    sleep 0.05
  done
  die "slapd $pid did not stop"
}

# The LDIF work of seeding servers, in perl (values slapcat writes
# base64-encoded are decoded, and changed ones encoded again when they need it):
#   ssha FILE...        prints the {SSHA} hash of each file's content, one a line
#   own IN OWN OUT      writes IN to OUT with the settings of its own (kOwnSettings)
#                       of every entry replaced by those the same entry has in OWN
#                       (none where OWN has none)
kLdifTool=$(
  cat <<'PERL'
use strict;
use warnings;
use MIME::Base64 qw(decode_base64 encode_base64);

# The settings of a server of its own, as kOwnSettings.
my %kOwn = map { (lc $_ => 1) } split /,/, ($ENV{NDS_OWN_SETTINGS} // '');
$kOwn{olcmirrormode} = 1 if $kOwn{olcmultiprovider};

# The records of an LDIF file, continuation lines joined and comments left
# out: each a list of items {name, value, line}; line is undef once changed.
sub read_ldif {
  my ($file) = @_;
  open(my $in, '<:raw', $file) or die "cannot read $file: $!\n";
  my @lines;
  while (my $line = <$in>) {
    $line =~ s/\r?\n\z//;
    if ($line =~ /^ / && @lines && $lines[-1] ne '') {
      $lines[-1] .= substr($line, 1);
    } else {
      push @lines, $line;
    }
  }
  close $in;
  my (@records, @items);
  for my $line (@lines, '') {
    if ($line eq '') {
      push @records, [@items] if @items;
      @items = ();
      next;
    }
    next if $line =~ /^#/;
    $line =~ /^([A-Za-z0-9][A-Za-z0-9;.-]*):(:|<)?[ ]*(.*)\z/s or die "$file: not LDIF: $line\n";
    die "$file: values by URL are not supported: $line\n" if defined $2 && $2 eq '<';
    my $value = defined $2 ? decode_base64($3) : $3;
    next if !@items && !@records && lc $1 eq 'version';
    push @items, {name => $1, value => $value, line => $line};
  }
  return @records;
}

sub line_of {
  my ($item) = @_;
  return $item->{line} if defined $item->{line};
  my ($name, $value) = ($item->{name}, $item->{value});
  if ($value =~ /[^\x01-\x09\x0b\x0c\x0e-\x7f]/ || $value =~ /^[ :<]/ || $value =~ / \z/) {
    return $name . ':: ' . encode_base64($value, '');
  }
  return $name . ': ' . $value;
}

# A record's DN, lower-cased, without blanks around its separators.
sub dn_of {
  my ($record) = @_;
  return '' unless @$record && lc $record->[0]{name} eq 'dn';
  my $dn = lc $record->[0]{value};
  $dn =~ s/\s*([,=])\s*/$1/g;
  return $dn;
}

sub values_of {
  my ($record, $name) = @_;
  return grep { lc $_->{name} eq lc $name } @$record;
}

sub write_ldif {
  my ($file, @records) = @_;
  open(my $out, '>:raw', $file) or die "cannot write $file: $!\n";
  for my $record (@records) {
    print $out line_of($_), "\n" for @$record;
    print $out "\n";
  }
  close $out or die "cannot write $file: $!\n";
}

my $mode = shift @ARGV // '';

# The {SSHA} hash of each file's whole content (a password), as slappasswd makes it.
if ($mode eq 'ssha') {
  require Digest::SHA;
  open(my $random, '<:raw', '/dev/urandom') or die "cannot read /dev/urandom: $!\n";
  for my $file (@ARGV) {
    open(my $in, '<:raw', $file) or die "cannot read $file: $!\n";
    my $password = do { local $/; <$in> };
    close $in;
    read($random, my $salt, 8) == 8 or die "cannot read /dev/urandom\n";
    print '{SSHA}', encode_base64(Digest::SHA::sha1($password . $salt) . $salt, ''), "\n";
  }
  exit 0;
}

if ($mode eq 'own') {
  my ($in, $own, $out) = @ARGV;
  my @records = read_ldif($in);
  my %by_dn = map { (dn_of($_) => $_) } @records;
  my %covered;
  for my $record (read_ldif($own)) {
    my @mine = grep { $kOwn{lc $_->{name}} } @$record;
    next unless @mine;
    my $dn = dn_of($record);
    my $target = $by_dn{$dn};
    if (!$target) {
      print STDERR "$record->[0]{value} has settings of its own but the configuration it is "
        . "seeded from has no such entry\n";
      exit 3;
    }
    @$target = ((grep { !$kOwn{lc $_->{name}} } @$target), @mine);
    $covered{$dn} = 1;
  }
  for my $record (@records) {
    next if $covered{dn_of($record)};
    if (values_of($record, 'olcDbDirectory')) {
      print STDERR "the database $record->[0]{value} has no folder of the seeded server's own\n";
      exit 3;
    }
    @$record = grep { !$kOwn{lc $_->{name}} } @$record;
  }
  write_ldif($out, @records);
  exit 0;
}

die "ldif tool: unknown mode $mode\n";
PERL
)
readonly kLdifTool

ldif_tool() {
  NDS_OWN_SETTINGS=$kOwnSettings perl -e "$kLdifTool" -- "$@"
}

# Removed when the script ends, however it ends. When it fails, the servers
# of started are stopped first, the folders of undo removed and those of
# emptied emptied, so that a failed command leaves nothing behind.
cleanup=()
undo=()
emptied=()
started=()
on_exit() {
  local status=$? dir pid i
  if [ "$status" != 0 ]; then
    for dir in "${started[@]}"; do
      pid=$(running_pid "$dir") || continue
      kill -TERM "$pid" 2>/dev/null || true
      for ((i = 0; i < 600; i++)); do
        alive "$pid" || break
        sleep 0.05
      done
    done
    if [ "${#undo[@]}" -gt 0 ]; then rm -rf -- "${undo[@]}"; fi
    for dir in "${emptied[@]}"; do
      find "$dir" -mindepth 1 -maxdepth 1 -exec rm -rf -- {} +
    done
  fi
  if [ "${#cleanup[@]}" -gt 0 ]; then rm -rf -- "${cleanup[@]}"; fi
}
trap on_exit EXIT

new_scratch() {
  mktemp -d "${TMPDIR:-/tmp}/ldap-server.XXXXXX"
}

# DIR for a new server: made when missing, else it must be empty; emptied
# again when the script fails.
new_server_folder() {
  local dir=$1
  if [ -e "$dir" ]; then
    [ -d "$dir" ] || die "$dir: not a folder"
    [ -z "$(ls -A -- "$dir")" ] || die "$dir: not empty; a new server needs a folder of its own"
    emptied+=("$dir")
  else
    mkdir -p -- "$dir"
    undo+=("$dir")
  fi
}

check_port() {
  if ! [[ $1 =~ ^[1-9][0-9]{0,4}$ ]] || [ "$1" -gt 65535 ]; then die "not a port: '$1'"; fi
}

# The settings of its own of a server of DIR in a replicated set, as LDIF:
# SERVER_ID (none when empty), the olcSyncrepl value, the olcUpdateRef URL
# (none when empty) and whether it is one of several providers.
own_ldif() {
  local dir=$1 id=$2 syncrepl=$3 ref=$4 multi=$5
  printf 'dn: cn=config\nolcPidFile: %s/slapd.pid\nolcArgsFile: %s/slapd.args\n' "$dir" "$dir"
  if [ -n "$id" ]; then printf 'olcServerID: %s\n' "$id"; fi
  printf '\ndn: olcDatabase={0}config,cn=config\nolcSyncrepl: %s\n' "$syncrepl"
  if [ -n "$ref" ]; then printf 'olcUpdateRef: %s\n' "$ref"; fi
  if [ "$multi" = 1 ]; then printf 'olcMultiProvider: TRUE\n'; fi
  printf '\ndn: olcDatabase={1}mdb,cn=config\nolcDbDirectory: %s/data\n' "$dir"
}

# Seeds the new server DIR from a dump of another server's configuration and
# data (CONFIG, DATA) with the settings OWN of its own, and copies the
# password files of FROM.
seed_server() {
  local dir=$1 config=$2 own=$3 data=$4 from=$5 name
  mkdir "$dir/slapd.d" "$dir/data"
  (umask 077 && ldif_tool own "$config" "$own" "$dir/config.ldif") 2>"$dir/slapadd.log" ||
    die "$dir: $(tail -n 1 "$dir/slapadd.log")"
  slapadd -n0 -F "$dir/slapd.d" -l "$dir/config.ldif" >>"$dir/slapadd.log" 2>&1 ||
    die "slapadd of the seeded configuration failed: $(tail -n 1 "$dir/slapadd.log")"
  slapadd -n1 -F "$dir/slapd.d" -l "$data" >>"$dir/slapadd.log" 2>&1 ||
    die "slapadd of the seeded data failed: $(tail -n 1 "$dir/slapadd.log")"
  for name in writer reader replicator; do
    (umask 077 && cp -- "$from/$name.pw" "$dir/$name.pw")
  done
}

# Makes the running server of DIR a provider of cn=config, over ldapi as the
# peer root, unless it is one: the syncprov overlay on olcDatabase={0}config
# (its module loaded), the replication identity in its data (written through
# an ACL rule for the peer root that is removed again) and the ACL rule that
# lets that identity read cn=config.
make_provider() {
  local dir=$1 scratch=$2 url modules overlay
  [ ! -f "$dir/replicator.pw" ] || return 0
  url=$(ldapi_url "$dir/ldapi")
  modules=$(ldapsearch -Q -LLL -Y EXTERNAL -H "$url" -o ldif_wrap=no -b cn=config \
    '(objectClass=olcModuleList)' olcModuleLoad 2>"$scratch/log") ||
    die "$dir: cannot read its configuration as the peer root: $(tail -n 1 "$scratch/log")"
  overlay=$(ldapsearch -Q -LLL -Y EXTERNAL -H "$url" -b 'olcDatabase={0}config,cn=config' \
    -s one '(objectClass=olcSyncProvConfig)' dn 2>"$scratch/log") ||
    die "$dir: cannot read its configuration as the peer root: $(tail -n 1 "$scratch/log")"
  new_password "$scratch/replicator.pw"
  {
    printf 'dn: olcDatabase={1}mdb,cn=config\nchangetype: modify\nadd: olcAccess\n'
    printf 'olcAccess: {0}to * by dn.exact="%s" manage by * break\n\n' "$(peer_dn)"
    printf 'dn: %s\nchangetype: add\nobjectClass: organizationalRole\n' "$kReplicatorDn"
    printf 'objectClass: simpleSecurityObject\ncn: replicator\nuserPassword: %s\n\n' \
      "$(slappasswd -T "$scratch/replicator.pw")"
    printf 'dn: olcDatabase={1}mdb,cn=config\nchangetype: modify\ndelete: olcAccess\nolcAccess: {0}\n\n'
    printf 'dn: olcDatabase={0}config,cn=config\nchangetype: modify\nadd: olcAccess\n'
    printf 'olcAccess: {0}%s\n\n' "$kReplicatorRule"
    if ! grep -qiE '^olcModuleLoad: (\{[0-9]+\})?syncprov' <<<"$modules"; then
      printf 'dn: cn=module{0},cn=config\nchangetype: modify\nadd: olcModuleLoad\nolcModuleLoad: syncprov\n\n'
    fi
    if [ -z "$overlay" ]; then
      printf 'dn: olcOverlay=syncprov,olcDatabase={0}config,cn=config\nchangetype: add\n'
      printf 'objectClass: olcOverlayConfig\nobjectClass: olcSyncProvConfig\nolcOverlay: syncprov\n\n'
    fi
  } >"$scratch/provider.ldif"
  ldapmodify -Q -Y EXTERNAL -H "$url" -f "$scratch/provider.ldif" >"$scratch/log" 2>&1 ||
    die "$dir: cannot make it a provider of cn=config: $(tail -n 1 "$scratch/log")"
  (umask 077 && cp -- "$scratch/replicator.pw" "$dir/replicator.pw")
}

replica() {
  local provider=$1 dir=$2 port=$3 pport scratch ref=""
  check_port "$port"
  [[ ${NDS_LDAP_SYNC_INTERVAL:-1} =~ ^[1-9][0-9]{0,4}$ ]] ||
    die "NDS_LDAP_SYNC_INTERVAL must be a number of seconds from 1 to 99999, not '$NDS_LDAP_SYNC_INTERVAL'"
  if [ ! -d "$provider/slapd.d" ] || [ ! -f "$provider/port" ]; then
    die "$provider: no server of this script there"
  fi
  running_pid "$provider" >/dev/null ||
    die "$provider: no server of this script is running there; start it first"
  pport=$(cat "$provider/port")
  [ "$port" != "$pport" ] || die "port $port is the provider's"
  new_server_folder "$dir"
  dir=$(cd "$dir" && pwd)
  scratch=$(new_scratch)
  cleanup+=("$scratch")
  make_provider "$provider" "$scratch"
  slapcat -n0 -F "$provider/slapd.d" -o ldif_wrap=no -l "$scratch/config.ldif" 2>"$scratch/log" ||
    die "$provider: slapcat -n0 failed: $(tail -n 1 "$scratch/log")"
  slapcat -n1 -F "$provider/slapd.d" -l "$scratch/data.ldif" 2>"$scratch/log" ||
    die "$provider: slapcat -n1 failed: $(tail -n 1 "$scratch/log")"
  if [ "${NDS_LDAP_NO_UPDATE_REF:-0}" != 1 ]; then ref="ldap://127.0.0.1:$pport"; fi
  (umask 077 && own_ldif "$dir" "" "$(syncrepl_value 001 "$pport" "$provider/replicator.pw")" \
    "$ref" 0 >"$scratch/own.ldif")
  seed_server "$dir" "$scratch/config.ldif" "$scratch/own.ldif" "$scratch/data.ldif" "$provider"
  started+=("$dir")
  launch "$dir" "$port"
  await "$dir"
}

providers() {
  local dir1=$1 port1=$2 dir2=$3 port2=$4 scratch
  check_port "$port1"
  check_port "$port2"
  [ "$port1" != "$port2" ] || die "the two providers need two ports"
  attribute_entries 1 >/dev/null
  new_server_folder "$dir1"
  new_server_folder "$dir2"
  dir1=$(cd "$dir1" && pwd)
  dir2=$(cd "$dir2" && pwd)
  [ "$dir1" != "$dir2" ] || die "the two providers need two folders"
  scratch=$(new_scratch)
  cleanup+=("$scratch")
  new_password "$dir1/replicator.pw"
  (umask 077 && own_ldif "$dir1" 1 "$(syncrepl_value 002 "$port2" "$dir1/replicator.pw")" "" 1 \
    >"$scratch/own1.ldif")
  NDS_LDAP_PROVIDER=1 make_server "$dir1" "$scratch/own1.ldif"
  slapcat -n0 -F "$dir1/slapd.d" -o ldif_wrap=no -l "$scratch/config.ldif" 2>"$scratch/log" ||
    die "$dir1: slapcat -n0 failed: $(tail -n 1 "$scratch/log")"
  slapcat -n1 -F "$dir1/slapd.d" -l "$scratch/data.ldif" 2>"$scratch/log" ||
    die "$dir1: slapcat -n1 failed: $(tail -n 1 "$scratch/log")"
  (umask 077 && own_ldif "$dir2" 2 "$(syncrepl_value 001 "$port1" "$dir1/replicator.pw")" "" 1 \
    >"$scratch/own2.ldif")
  seed_server "$dir2" "$scratch/config.ldif" "$scratch/own2.ldif" "$scratch/data.ldif" "$dir1"
  started+=("$dir1" "$dir2")
  launch "$dir1" "$port1"
  launch "$dir2" "$port2"
  await "$dir1"
  await "$dir2"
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
    shift
    [ -x "$kSchprep" ] || die "$kSchprep: no such program; build the project first"
    exec "$kSchprep" prepare "$@"
    ;;
  prepare-all)
    shift
    [ -x "$kSchprep" ] || die "$kSchprep: no such program; build the project first"
    exec "$kSchprep" prepare-all "$@"
    ;;
  replica)
    [ $# -eq 4 ] || usage
    [ -d "$dir" ] || die "$dir: no such folder"
    replica "$(cd "$dir" && pwd)" "$3" "$4"
    ;;
  providers)
    [ $# -eq 5 ] || usage
    providers "$2" "$3" "$4" "$5"
    ;;
  *) usage ;;
esac
