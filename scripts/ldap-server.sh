#!/usr/bin/env bash
# Private slapd instances for tests, the demo and people, and the one-off
# preparation of a stopped server for the schema tools.
#
#   ldap-server.sh start DIR [PORT]   start the server of DIR, making it first when
#                                     DIR holds none; PORT (default 3890) on 127.0.0.1
#   ldap-server.sh stop DIR           stop the server this script started in DIR by its
#                                     pid and wait until it has gone; exit 1 when none runs
#   ldap-server.sh prepare DIR        give a stopped server cn={0}nds-attributes and move
#                                     the attribute types our programs wrote into it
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
# stop knows only the server whose pid is in DIR/slapd.pid; when that file is
# missing or names no live process it says so on standard error
# ("ldap-server.sh: DIR: no server of this script is running there") and
# exits 1.
#
# prepare takes a server folder of this script or any slapd configuration
# folder (such as /etc/ldap/slapd.d) of a server that is not running: it dumps
# the configuration with slapcat -n0 (-o ldif_wrap=no), inserts an empty
# cn={0}nds-attributes before every other schema entry when there is none, and
# moves into it every olcAttributeTypes value with X-NDS- words (what our
# programs write) that another schema entry holds, as on a server restored
# into before it was prepared: appended in load order, the {n} prefixes of the
# values of every entry concerned renumbered. It loads the result with
# slapadd -n0 into a new folder, checks it with slaptest and only then puts
# it in place, keeping the old one beside it as FOLDER.before-nds. It prints
#   FOLDER: moved N attribute types into cn={0}nds-attributes   (when any moved)
#   FOLDER: prepared (the old configuration is FOLDER.before-nds)
# or "FOLDER: already prepared" when there is nothing to do. It changes
# nothing and exits 1 with one line on standard error when
#   - a slapd serves the folder: the pid in DIR/slapd.pid or in the file that
#     the configuration's olcPidFile names is a live process, or a process
#     runs with -F on the folder (-F DIR or -FDIR; compared by real path):
#     "DIR: a slapd (pid N) serves this configuration; stop it first";
#   - the configuration replicates cn=config (olcSyncrepl, a syncprov overlay,
#     or olcMultiProvider or olcMirrorMode TRUE on olcDatabase={0}config) and
#     prepare would change it: one server of a replicating set cannot be
#     changed alone;
#   - a value to move names as SUP an attribute type of another schema entry,
#     which would then load after it;
#   - cn=...nds-attributes is not the first schema entry, FOLDER.before-nds
#     exists, or slapadd or slaptest refuses the result.
# prepare needs perl with MIME::Base64 (on Debian in libperl, which slapd
# depends on) for the values slapcat writes base64-encoded.
set -euo pipefail

readonly kSuffix="dc=kestrova,dc=test"
readonly kSchemaDir=/etc/ldap/schema
readonly kModuleDir=/usr/lib/ldap

die() {
  echo "ldap-server.sh: $*" >&2
  exit 1
}

usage() {
  sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//' >&2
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

# Whether process PID lives (also one of another user, which kill -0 may not signal).
alive() {
  local pid=$1
  [[ $pid =~ ^[0-9]+$ ]] || return 1
  kill -0 "$pid" 2>/dev/null || [ -d "/proc/$pid" ]
}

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
  pid=$(running_pid "$dir") || die "$dir: no server of this script is running there"
  kill -TERM "$pid"
  for ((i = 0; i < 600; i++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.05
  done
  die "slapd $pid did not stop"
}

# The LDIF work of prepare, in perl (values slapcat writes base64-encoded are
# decoded, and changed ones encoded again when they need it):
#   pidfile FILE       prints the olcPidFile of cn=config in FILE (cn=config.ldif)
#   replicated FILE    exits 0 when the dump FILE replicates cn=config
#   prepare IN OUT     writes IN with cn={0}nds-attributes and our attribute
#                      types in it to OUT; prints "INSERTED MOVED" (1 or 0, a
#                      count), or the reason on stderr and exits 3
kLdifTool=$(
  cat <<'PERL'
use strict;
use warnings;
use MIME::Base64 qw(decode_base64 encode_base64);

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

sub set_value {
  my ($item, $value) = @_;
  return if $item->{value} eq $value;
  $item->{value} = $value;
  $item->{line} = undef;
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

# A description without its quoted strings, which hide no keyword.
sub unquoted {
  my ($text) = @_;
  $text =~ s/'[^']*'/''/g;
  return $text;
}

sub ordering_split {
  my ($value) = @_;
  return $value =~ /^\{(\d+)\}(.*)\z/s ? ($1, $2) : (undef, $value);
}

# Items in the order of their {n} prefixes (those without one last, as they were).
sub in_order {
  my @keyed = map { my ($n) = ordering_split($_->{value}); [$n // 1e9, $_] } @_;
  return map { $_->[1] } sort { $a->[0] <=> $b->[0] } @keyed;
}

# The OID and the names an attribute type description defines, lower-cased.
sub defined_names {
  my ($text) = @_;
  my (undef, $body) = ordering_split($text);
  my @names;
  push @names, lc $1 if $body =~ /^\s*\(\s*([^\s()']+)/;
  if ($body =~ /\sNAME\s+(\([^)]*\)|'[^']*')/i) {
    my $list = $1;
    push @names, map { lc } ($list =~ /'([^']*)'/g);
  }
  return @names;
}

sub label_of {
  my ($text) = @_;
  my (undef, $body) = ordering_split($text);
  return "'$1'" if $body =~ /\sNAME\s+\(?\s*'([^']*)'/i;
  return $1 if $body =~ /^\s*\(\s*([^\s()']+)/;
  return $body;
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

if ($mode eq 'pidfile') {
  for my $record (read_ldif($ARGV[0])) {
    next unless dn_of($record) eq 'cn=config';
    my ($file) = values_of($record, 'olcPidFile');
    print $file->{value}, "\n" if $file;
  }
  exit 0;
}

if ($mode eq 'replicated') {
  for my $record (read_ldif($ARGV[0])) {
    my $dn = dn_of($record);
    if ($dn eq 'olcdatabase={0}config,cn=config') {
      exit 0 if values_of($record, 'olcSyncrepl');
      for my $item (values_of($record, 'olcMultiProvider'), values_of($record, 'olcMirrorMode')) {
        exit 0 if $item->{value} =~ /^\s*true\s*\z/i;
      }
    } elsif ($dn =~ /^olcoverlay=[^,]*,olcdatabase=\{0\}config,cn=config\z/) {
      exit 0 if $dn =~ /^olcoverlay=(\{\d+\})?syncprov,/;
      exit 0 if grep { $_->{value} =~ /^(\{\d+\})?syncprov\s*\z/i } values_of($record, 'olcOverlay');
      exit 0 if grep { lc $_->{value} eq 'olcsyncprovconfig' } values_of($record, 'objectClass');
    }
  }
  exit 1;
}

if ($mode eq 'prepare') {
  my ($in, $out) = @ARGV;
  my @records = read_ldif($in);
  my ($schema, $target, @entries);  # @entries: [record, index, name, dn as it was]
  for my $i (0 .. $#records) {
    my $dn = dn_of($records[$i]);
    $schema = $i if $dn eq 'cn=schema,cn=config';
    next unless $dn ne '' && $records[$i][0]{value} =~ /^cn=\{(\d+)\}([^,]*),\s*cn=schema,\s*cn=config\z/i;
    push @entries, [$records[$i], $1, $2, "cn={$1}$2"];
  }
  defined $schema or die "no cn=schema,cn=config in the configuration\n";
  @entries = sort { $a->[1] <=> $b->[1] } @entries;
  for my $entry (@entries) {
    next unless lc $entry->[2] eq 'nds-attributes';
    if ($entry->[1] != 0) {
      print STDERR "$entry->[3] is not the first schema entry; put it first by hand\n";
      exit 3;
    }
    $target = $entry->[0];
  }
  my $inserted = 0;
  if (!$target) {
    # Every schema entry one place on, an empty cn={0}nds-attributes before them.
    for my $entry (@entries) {
      my ($record, $n, $name) = @$entry;
      set_value($record->[0], "cn={" . ($n + 1) . "}$name,cn=schema,cn=config");
      for my $cn (values_of($record, 'cn')) {
        my ($m, $rest) = ordering_split($cn->{value});
        set_value($cn, "{" . ($n + 1) . "}$rest") if defined $m && $m == $n;
      }
    }
    $target = [
      {name => 'dn', value => 'cn={0}nds-attributes,cn=schema,cn=config', line => undef},
      {name => 'objectClass', value => 'olcSchemaConfig', line => undef},
      {name => 'cn', value => '{0}nds-attributes', line => undef},
    ];
    splice @records, $schema + 1, 0, $target;
    $inserted = 1;
  }

  # Our attribute types out of every other entry, in load order.
  my (@moved, %elsewhere);
  for my $entry (@entries) {
    my ($record, undef, undef, $was) = @$entry;
    next if $record == $target;
    my (@kept, %taken);
    my @types = in_order(values_of($record, 'olcAttributeTypes'));
    for my $item (@types) {
      if (unquoted($item->{value}) =~ /(^|[\s(])X-NDS-/i) {
        push @moved, [$item, $was];
        $taken{$item} = 1;
      } else {
        push @kept, $item;
        $elsewhere{$_} //= $was for defined_names($item->{value});
      }
    }
    next unless %taken;
    @$record = grep { !$taken{$_} } @$record;
    for my $i (0 .. $#kept) {
      my (undef, $rest) = ordering_split($kept[$i]{value});
      set_value($kept[$i], "{$i}$rest");
    }
  }
  # An entry's own definitions may come after it in load order: a type of
  # ours whose SUP another entry defines could not load before it.
  for my $move (@moved) {
    my ($item, $was) = @$move;
    my (undef, $body) = ordering_split($item->{value});
    next unless unquoted($body) =~ /\sSUP\s+\(?\s*([^\s()']+)/i;
    my $sup = $1;
    next unless exists $elsewhere{lc $sup};
    print STDERR "the attribute type " . label_of($item->{value}) . " of $was has SUP $sup, which "
      . "$elsewhere{lc $sup} defines, and cannot load before it in cn={0}nds-attributes\n";
    exit 3;
  }
  if (@moved) {
    my @have = in_order(values_of($target, 'olcAttributeTypes'));
    my $n = 0;
    for my $item (@have, map { $_->[0] } @moved) {
      my (undef, $rest) = ordering_split($item->{value});
      set_value($item, "{" . $n++ . "}$rest");
    }
    # After the last value the entry has, or after its cn.
    my %have = map { $_ => 1 } @have;
    my $at = $#$target;
    for my $i (reverse 0 .. $#$target) {
      if ($have{$target->[$i]} || (!@have && lc $target->[$i]{name} eq 'cn')) {
        $at = $i;
        last;
      }
    }
    splice @$target, $at + 1, 0, map { $_->[0] } @moved;
  }
  write_ldif($out, @records);
  print "$inserted ", scalar(@moved), "\n";
  exit 0;
}

die "ldif tool: unknown mode $mode\n";
PERL
)
readonly kLdifTool

ldif_tool() {
  perl -e "$kLdifTool" -- "$@"
}

# The pid of a live process that serves configuration folder conf (of the
# server folder dir): the pid in dir/slapd.pid, in the configuration's
# olcPidFile, or of a process with -F on conf. Fails when there is none.
serving_pid() {
  local dir=$1 conf=$2 real file pid proc arg path i
  local -a args
  if pid=$(running_pid "$dir"); then echo "$pid"; return 0; fi
  file=$(ldif_tool pidfile "$conf/cn=config.ldif" 2>/dev/null) || file=""
  if [ -n "$file" ] && pid=$(live_pid_of "$file"); then echo "$pid"; return 0; fi
  real=$(realpath -e -- "$conf")
  for proc in /proc/[0-9]*; do
    pid=${proc#/proc/}
    if [ "$pid" = $$ ] || [ "$pid" = "$BASHPID" ]; then continue; fi
    mapfile -d '' -t args 2>/dev/null <"$proc/cmdline" || continue
    for ((i = 0; i < ${#args[@]}; i++)); do
      arg=${args[i]}
      case $arg in
        -F) path=${args[i + 1]:-} ;;
        -F?*) path=${arg#-F} ;;
        *) continue ;;
      esac
      [ -n "$path" ] || continue
      # A relative folder is the process's own working folder's.
      [[ $path == /* ]] || path=$(readlink "$proc/cwd" 2>/dev/null)/$path
      if [ "$(realpath -e -- "$path" 2>/dev/null)" = "$real" ]; then
        echo "$pid"
        return 0
      fi
    done
  done
  return 1
}

# Removed when the script ends, however it ends.
cleanup=()
remove_cleanup() {
  if [ "${#cleanup[@]}" -gt 0 ]; then rm -rf -- "${cleanup[@]}"; fi
}
trap remove_cleanup EXIT

prepare() {
  local dir=$1 conf scratch new pid counts inserted moved
  if [ -d "$dir/slapd.d" ]; then conf=$dir/slapd.d; else conf=$dir; fi
  [ -f "$conf/cn=config.ldif" ] || die "$dir: no slapd configuration folder"
  perl -MMIME::Base64 -e 1 2>/dev/null ||
    die "prepare needs perl with its module MIME::Base64 (Debian: libperl5.x, which slapd depends on)"
  conf=$(cd "$conf" && pwd)
  if pid=$(serving_pid "$dir" "$conf"); then
    die "$dir: a slapd (pid $pid) serves this configuration; stop it first"
  fi
  # The dump and the logs go outside the folder's parent: nothing there changes
  # until the new configuration is ready.
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/ldap-server-prepare.XXXXXX")
  cleanup+=("$scratch")
  slapcat -n0 -F "$conf" -o ldif_wrap=no -l "$scratch/before.ldif" 2>"$scratch/log" ||
    die "slapcat -n0 failed: $(tail -n 1 "$scratch/log")"
  counts=$(ldif_tool prepare "$scratch/before.ldif" "$scratch/after.ldif" 2>"$scratch/log") ||
    die "$dir: $(tail -n 1 "$scratch/log"); nothing changed"
  read -r inserted moved <<<"$counts"
  if [ "$inserted" = 0 ] && [ "$moved" = 0 ]; then
    echo "$conf: already prepared"
    return 0
  fi
  if ldif_tool replicated "$scratch/before.ldif"; then
    die "$dir: the configuration replicates cn=config; prepare every server of the set while all" \
      "are stopped, or prepare the provider and seed each consumer from its slapcat -n0"
  fi
  [ ! -e "$conf.before-nds" ] || die "$conf.before-nds exists; move it away first"
  new=$(mktemp -d "$conf.prepare.XXXXXX")
  cleanup+=("$new")
  slapadd -n0 -F "$new" -l "$scratch/after.ldif" 2>"$scratch/log" ||
    die "slapadd -n0 of the prepared configuration failed: $(tail -n 1 "$scratch/log"); nothing changed"
  slaptest -u -F "$new" >"$scratch/log" 2>&1 ||
    die "slaptest of the prepared configuration failed: $(tail -n 1 "$scratch/log"); nothing changed"
  chown -R --reference="$conf" "$new"
  chmod --reference="$conf" "$new"
  mv "$conf" "$conf.before-nds"
  mv "$new" "$conf"
  if [ "$moved" != 0 ]; then
    echo "$conf: moved $moved attribute types into cn={0}nds-attributes"
  fi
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
