#!/usr/bin/env bash
# The longer run of the agreement test of schdiff with schrest: SEEDS archives
# in each of the test's eight shards (default 1000; the normal suite runs 40).
# Builds the default preset first.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
SCHDIFF_AGREEMENT_SEEDS="${1:-1000}" build/bin/e2e_tests --gtest_filter='Shards/SchdiffAgreementE2e.*'
