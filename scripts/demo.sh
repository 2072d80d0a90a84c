#!/usr/bin/env bash
# The main job on sample trees: build, archive a tree that carries schema
# extensions, restore the archive into a tree that has only the base schema,
# archive that tree again and show that both archives hold the same extensions.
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
