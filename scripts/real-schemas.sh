#!/usr/bin/env bash
# Real schema files that nobody here wrote, as test data: the schemas of the
# Debian packages gosa-schema, glue-schema, krb5-kdc-ldap and sudo-ldap,
# taken from the packages without installing them (no service is started,
# sudo is not replaced), each as one cn=config schema entry in LDIF, into
# DIR (default .deps/schemas of the source tree). A .schema file is
# converted with slaptest -f, on top of the entries it needs. Prints DIR.
# Needs apt-get download (Debian's package lists), dpkg-deb and slaptest.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-$PWD/.deps/schemas}
readonly kPackages=(gosa-schema glue-schema krb5-kdc-ldap sudo-ldap)
# What every converted file is loaded on top of.
readonly kBase=(/etc/ldap/schema/core.schema /etc/ldap/schema/cosine.schema
  /etc/ldap/schema/inetorgperson.schema /etc/ldap/schema/nis.schema)

[ -f "$out/.complete" ] && { echo "$out"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
download() { (cd "$work" && apt-get download "${kPackages[@]}" >/dev/null 2>"$work/download.log"); }
# Package lists that do not know the packages yet are read again (as root).
if ! download && { [ "$(id -u)" -ne 0 ] || ! apt-get update >/dev/null || ! download; }; then
  echo "real-schemas.sh: apt-get download failed: $(tail -n 1 "$work/download.log")" >&2
  exit 1
fi
for deb in "$work"/*.deb; do dpkg-deb -x "$deb" "$work/x"; done
mkdir -p "$out"

# One .schema file (the last argument) as an LDIF entry named after it,
# converted on top of kBase and the files before it.
convert() {
  local file=${!#} name conf dir
  name=$(basename "$file" .schema)
  conf=$work/$name.conf
  dir=$work/conf-$name
  mkdir -p "$dir"
  for f in "${kBase[@]}" "$@"; do echo "include $f"; done >"$conf"
  slaptest -f "$conf" -F "$dir" >"$work/$name.log" 2>&1 ||
    { echo "real-schemas.sh: $file: $(tail -n 1 "$work/$name.log")" >&2; exit 1; }
  slapcat -n0 -F "$dir" -o ldif_wrap=no 2>/dev/null |
    awk -v want="$name" 'BEGIN { RS = ""; ORS = "\n\n" }
      index(tolower($0), "dn: cn={") == 1 && index(tolower($0), "}" tolower(want) ",cn=schema,cn=config\n") > 0 { print }' |
    sed -E 's/^dn: cn=\{[0-9]+\}/dn: cn=/; s/^cn: \{[0-9]+\}/cn: /' |
    grep -v -E '^(structuralObjectClass|entryUUID|creatorsName|createTimestamp|entryCSN|modifiersName|modifyTimestamp):' \
      >"$out/$name.ldif"
  [ -s "$out/$name.ldif" ] || { echo "real-schemas.sh: $file gave no entry" >&2; exit 1; }
}

glue=$work/x/etc/ldap/schema
convert "$glue/Glue-CORE.schema"
convert "$glue/Glue-CORE.schema" "$glue/Glue-MDS.schema"
convert "$glue/Glue-CORE.schema" "$glue/Glue-CE.schema"
convert "$glue/Glue-CORE.schema" "$glue/Glue-CE.schema" "$glue/Glue-CESEBind.schema"
convert "$glue/Glue-CORE.schema" "$glue/Glue-SE.schema"
convert "$glue/GLUE20.schema"
# GOsa's files in the order they build on each other; rfc2307bis replaces nis, so it is left out.
gosa=()
for name in samba3 gosystem gofon gofax goto goto-mime goserver gosa-samba3 trust; do
  gosa+=("$glue/gosa/$name.schema")
  convert "${gosa[@]}"
done
zcat "$work/x/usr/share/doc/krb5-kdc-ldap/kerberos.openldap.ldif.gz" >"$out/kerberos.ldif"
cp "$work/x/usr/share/doc/sudo-ldap/schema.olcSudo" "$out/sudo.ldif"
touch "$out/.complete"
echo "$out"
