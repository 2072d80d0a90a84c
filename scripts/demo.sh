#!/usr/bin/env bash
# The main job on sample trees: build, archive a tree that carries schema
# extensions, restore the archive into a tree that has only the base schema,
# archive that tree again and show that both archives hold the same extensions;
# then the same between two private LDAP servers (slapd); then a site's schema
# of the LDAP source carried into a private 389 Directory Server instance
# (skipped where 389-ds-base is not installed); the servers stopped at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/deps.sh

cmake --preset default >/dev/null
cmake --build --preset default

demo=$root/demo
rm -rf "$demo"
mkdir -p "$demo"
cp build/bin/scharch build/bin/schrest "$demo/"
ndstree=$root/build/bin/ndstree

step() { printf '\n==== %s\n' "$*"; }

step "Source tree: base schema plus extensions; a base class gains an extension attribute"
"$ndstree" create "$demo/source.tree" --from trees/base.sch --from trees/office-extensions.sch
"$ndstree" add-optional "$demo/source.tree" User "Badge Number"
echo "made $demo/source.tree"

step "Target tree: base schema only"
"$ndstree" create "$demo/target.tree"
echo "made $demo/target.tree"

step "scharch against the source tree"
NDS_TREE=$demo/source.tree "$demo/scharch"
cp "$demo/SCHEMA.DAT" "$demo/source.dat"
step "First lines of the archive"
head -n 12 "$demo/source.dat" | tr -d '\r'

step "schrest into the target tree"
NDS_TREE=$demo/target.tree "$demo/schrest"

step "scharch against the target tree"
NDS_TREE=$demo/target.tree "$demo/scharch" >/dev/null
cp "$demo/SCHEMA.DAT" "$demo/target.dat"

step "Extension sets of the two archives"
awk -f scripts/extensions.awk "$demo/source.dat" | LC_ALL=C sort >"$demo/source.ext"
awk -f scripts/extensions.awk "$demo/target.dat" | LC_ALL=C sort >"$demo/target.ext"
cat "$demo/source.ext"
if diff -u "$demo/source.ext" "$demo/target.ext"; then
  echo "The restored tree holds every extension of the source tree."
else
  echo "The extension sets differ (above)." >&2
  exit 1
fi

# The same on LDAP: private slapd servers of this demo alone (the replica is
# seeded from its provider, so the writer's password file of the target serves both).
ldap=$demo/ldap
ports=(${DEMO_LDAP_PORTS:-28901 28902 28903})
stop_servers() {
  scripts/ldap-server.sh stop "$ldap/source" || true
  scripts/ldap-server.sh stop "$ldap/target" || true
  scripts/ldap-server.sh stop "$ldap/replica" || true
}
trap stop_servers EXIT
writer() {
  local server=$1 port=$2
  printf '%s\n' "NDS_TREE=ldap://127.0.0.1:$port" "NDS_BIND_DN=cn=writer,dc=kestrova,dc=test" \
    "NDS_BIND_PASSWORD_FILE=$ldap/$server/writer.pw"
}

step "LDAP source server: core, cosine, inetorgperson, nis (all but core count as extensions)"
# Both are providers of their cn=config (the target gets a replica below), so
# both have the same built-in schema of the replication module.
NDS_LDAP_PROVIDER=1 NDS_LDAP_SCHEMAS="core cosine inetorgperson nis" \
  scripts/ldap-server.sh start "$ldap/source" "${ports[0]}"
step "LDAP target server: core only"
NDS_LDAP_PROVIDER=1 NDS_LDAP_SCHEMAS=core scripts/ldap-server.sh start "$ldap/target" "${ports[1]}"

step "scharch against the source server"
env $(writer source "${ports[0]}") "$demo/scharch" >"$demo/ldap-scharch.txt"
head -n 12 "$demo/ldap-scharch.txt"
cp "$demo/SCHEMA.DAT" "$demo/ldap-source.dat"

step "LDAP replica of the target server: a consumer of its cn=config"
scripts/ldap-server.sh replica "$ldap/target" "$ldap/replica" "${ports[2]}"

step "schrest into the target server, waiting for its replica (first and last lines)"
env $(writer target "${ports[1]}") NDS_LDAP_REPLICAS="ldap://127.0.0.1:${ports[2]}" \
  "$demo/schrest" >"$demo/ldap-schrest.txt"
head -n 14 "$demo/ldap-schrest.txt"
echo "..."
tail -n 5 "$demo/ldap-schrest.txt"

step "schrest against the replica: refused before any change (exit status 1)"
refused=0
env $(writer target "${ports[2]}") "$demo/schrest" >"$demo/ldap-replica.txt" || refused=$?
sed -n '/^Tree is/,$p' "$demo/ldap-replica.txt"
if [ "$refused" -ne 1 ]; then
  echo "schrest against the replica exited with $refused, not 1." >&2
  exit 1
fi

step "scharch against the target server"
env $(writer target "${ports[1]}") "$demo/scharch" >/dev/null
cp "$demo/SCHEMA.DAT" "$demo/ldap-target.dat"

step "scharch against the replica: the same archive as the target's"
env $(writer target "${ports[2]}") "$demo/scharch" >/dev/null
if cmp -s "$demo/SCHEMA.DAT" "$demo/ldap-target.dat"; then
  echo "The replica serves what its provider serves."
else
  echo "The replica's archive differs from its provider's." >&2
  exit 1
fi

step "Extension sets of the two servers' archives"
awk -f scripts/extensions.awk "$demo/ldap-source.dat" | LC_ALL=C sort >"$demo/ldap-source.ext"
awk -f scripts/extensions.awk "$demo/ldap-target.dat" | LC_ALL=C sort >"$demo/ldap-target.ext"
echo "$(grep -vc '^base class' "$demo/ldap-source.ext") extension definitions"
if diff -u "$demo/ldap-source.ext" "$demo/ldap-target.ext"; then
  echo "The restored server holds every extension of the source server."
else
  echo "The extension sets differ (above)." >&2
  exit 1
fi

# The 389 half: a site's schema of the LDAP source server carried into a
# private 389 Directory Server instance, archived there and compared.
ds389=$demo/ds389
ds389_port=${DEMO_389_PORT:-28904}
if [ -x /usr/sbin/ns-slapd ] && command -v dscreate >/dev/null; then
  stop_servers() {
    scripts/ldap-server.sh stop "$ldap/source" || true
    scripts/ldap-server.sh stop "$ldap/target" || true
    scripts/ldap-server.sh stop "$ldap/replica" || true
    scripts/ds389-server.sh stop "$ds389" 2>/dev/null || true
  }
  ds389_root=("NDS_TREE=ldap://127.0.0.1:$ds389_port" "NDS_BIND_DN=cn=Directory Manager"
    "NDS_BIND_PASSWORD_FILE=$ds389/root.pw")

  step "LDAP source server: a site's schema entry of its own (a type with a bound, a class)"
  ldapadd -Q -Y EXTERNAL -H "ldapi://$(printf '%s' "$ldap/source/ldapi" | sed 's|/|%2F|g')" \
    >/dev/null <<'LDIF'
dn: cn=kestrova-site,cn=schema,cn=config
objectClass: olcSchemaConfig
cn: kestrova-site
olcAttributeTypes: ( 1.3.6.1.4.1.99999.1.1 NAME 'kestrovaBadge' DESC 'Badge number' EQUALITY caseIgnoreMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{16} SINGLE-VALUE )
olcAttributeTypes: ( 1.3.6.1.4.1.99999.1.2 NAME 'kestrovaLocker' SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 )
olcObjectClasses: ( 1.3.6.1.4.1.99999.2.1 NAME 'kestrovaStaff' SUP top AUXILIARY MAY ( kestrovaBadge $ kestrovaLocker ) )
LDIF

  step "scharch against the source server (core, cosine, inetorgperson and nis as base: 389 ships its own)"
  env $(writer source "${ports[0]}") NDS_LDAP_BASE_SCHEMA=core,cosine,inetorgperson,nis \
    "$demo/scharch" >/dev/null
  cp "$demo/SCHEMA.DAT" "$demo/ds389-source.dat"

  step "389 Directory Server: a private instance"
  scripts/ds389-server.sh start "$ds389" "$ds389_port"

  step "schdiff: the restore into 389 previewed (exit status 1: changes that would succeed)"
  previewed=0
  (cd "$demo" && env "${ds389_root[@]}" "$root/build/bin/schdiff" --changes ds389-source.dat) || previewed=$?
  if [ "$previewed" -ne 1 ]; then
    echo "schdiff exited with $previewed, not 1." >&2
    exit 1
  fi

  step "schrest into 389 (its lines but the skipped ones)"
  env "${ds389_root[@]}" "$demo/schrest" | grep -v '^ Skipped '

  step "scharch against 389, and the extensions of both archives"
  env "${ds389_root[@]}" "$demo/scharch" >/dev/null
  cp "$demo/SCHEMA.DAT" "$demo/ds389-target.dat"
  for side in source target; do
    awk -f scripts/extensions.awk "$demo/ds389-$side.dat" | grep -v '^base class' |
      cut -d, -f1 | LC_ALL=C sort >"$demo/ds389-$side.ext"
  done
  cat "$demo/ds389-source.ext"
  if ! diff -u "$demo/ds389-source.ext" "$demo/ds389-target.ext"; then
    echo "The extensions of the two archives differ (above)." >&2
    exit 1
  fi
  step "schdiff: the source's archive against 389 (exit status 0; the server's rewrites named)"
  (cd "$demo" && env "${ds389_root[@]}" "$root/build/bin/schdiff" --changes ds389-source.dat)
  echo "389 holds every extension of the source server."
else
  step "389 Directory Server: skipped, 389-ds-base is not installed here"
fi

step "The servers stopped"
stop_servers
trap - EXIT
echo "stopped the demo's servers"
