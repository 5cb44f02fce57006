#!/bin/sh
# Builds the Release and the ASan+UBSan configurations, runs every test in each, and replays
# the fuzz corpora.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
jobs=$(nproc)

for config in Release Sanitize; do
  dir="$root/build/$(echo "$config" | tr 'A-Z' 'a-z')"
  echo "=== $config ==="
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=$config -DBXF2_BENCH=$([ $config = Release ] && echo ON || echo OFF) >/dev/null
  cmake --build "$dir" -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure
done

echo "=== Fuzz corpora ==="
"$root/scripts/fuzz.sh" replay
