#!/usr/bin/env bash
# Fuzzes the archive reader and the restore stages: builds the fuzz preset, runs
# the fuzzer for SECONDS (default 600) on a working corpus seeded from
# fuzz/seeds with fuzz/archive.dict, and on a finding copies the input that made
# it into fuzz/regressions/ and exits non-zero.
set -euo pipefail
seconds="${1:-600}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"

cmake --preset fuzz -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target restore_fuzzer

work="$build/fuzz-work"
corpus="$work/corpus"
artifacts="$work/artifacts"
rm -rf "$artifacts"
mkdir -p "$corpus" "$artifacts"
cp -n "$root"/fuzz/seeds/* "$corpus"/

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
"$build/bin/restore_fuzzer" "$corpus" \
  -dict="$root/fuzz/archive.dict" \
  -max_total_time="$seconds" \
  -max_len=16384 \
  -timeout=30 \
  -rss_limit_mb=4096 \
  -print_final_stats=1 \
  -artifact_prefix="$artifacts/" || status=$?

found=0
for input in "$artifacts"/*; do
  [ -f "$input" ] || continue
  found=1
  cp "$input" "$root/fuzz/regressions/"
  echo "fuzz: finding kept as fuzz/regressions/$(basename "$input")"
done
if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
  echo "fuzz: the fuzzer stopped on a finding (exit status $status)" >&2
  exit 1
fi
echo "fuzz: no finding in ${seconds}s"
