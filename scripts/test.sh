#!/usr/bin/env bash
# Builds and runs the whole test suite under the default and the asan preset.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
for preset in default asan; do
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
