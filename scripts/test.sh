#!/bin/sh
# Checks the C++ formatting, builds the Release and the ASan+UBSan configurations, runs every
# test in each (the layer and generated-file checks among them), replays the fuzz corpora, and
# ends with one summary line per stage and a verdict; exit status 0 only when every stage
# passed. A stage that passes prints one line; a failing build, test or fuzz input shows its
# output in full.
#
# A stage is a function that sets `summary` (a line, or one per part) and returns non-zero
# when it fails; adding a check is a function and one `stage` line at the end.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
summaries=""
failed=""

# stage NAME FUNCTION [ARGUMENTS]
stage() {
  stage_name=$1
  shift
  echo "== $stage_name"
  summary=""
  if ! "$@"; then
    failed="$failed${failed:+, }$stage_name"
    [ -n "$summary" ] || summary="$stage_name: failed"
  fi
  summaries="$summaries$summary
"
}

# quietly LOG COMMAND...: the command's output kept in LOG and shown when it fails.
quietly() {
  log=$1
  shift
  "$@" >"$log" 2>&1 && return 0
  cat "$log"
  return 1
}

# tests CONFIG BENCH: builds one configuration and runs its tests.
tests() {
  config=$1
  dir="$root/build/$(echo "$config" | tr 'A-Z' 'a-z')"
  mkdir -p "$dir"
  if ! quietly "$dir/configure.log" cmake -S "$root" -B "$dir" -G Ninja \
      -DCMAKE_BUILD_TYPE="$config" -DBXF2_TESTS=ON -DBXF2_BENCH="$2"; then
    summary="$config: the configure step failed"
    return 1
  fi
  if ! quietly "$dir/build.log" cmake --build "$dir" -j "$jobs"; then
    summary="$config: the build failed"
    return 1
  fi
  log="$dir/ctest.log"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure >"$log" 2>&1
  status=$?
  # "100% tests passed, 0 tests failed out of 612"
  counts=$(sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests* failed out of \([0-9]*\)$/\1 \2/p' "$log")
  if [ -z "$counts" ]; then
    cat "$log"
    summary="$config: ctest ran no tests or gave no count (its output is above)"
    return 1
  fi
  set -- $counts
  # ctest counts a skipped test as passed.
  skipped=$(grep -c '\*\*\*Skipped ' "$log")
  passed="$(($2 - $1)) tests passed"
  [ "$skipped" -eq 0 ] || passed="$passed ($skipped of them skipped)"
  if [ "$status" -eq 0 ] && [ "$1" -eq 0 ]; then
    summary="$config: $passed, none failed"
    return 0
  fi
  # The failing tests' lines and output, then ctest's own summary; passing tests' lines left out.
  awk '/^ *Start +[0-9]+: / { next }
       /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { show = ($0 !~ /(Passed|\*\*\*Skipped) +[0-9.]+ sec$/) }
       /^[0-9]+% tests passed/ { show = 1 }
       show' "$log"
  summary="$config: $passed, $1 failed (full log: $log)"
  return 1
}

# Every C++ file of the checkout as clang-format formats it with the project's .clang-format.
format() {
  files=$(git -C "$root" ls-files '*.cpp' '*.h')
  count=$(printf '%s\n' "$files" | wc -l)
  out=$(cd "$root" && printf '%s\n' "$files" | xargs clang-format --dry-run --Werror 2>&1)
  if [ -z "$out" ]; then
    summary="format: $count C++ files as the style file formats them"
    return 0
  fi
  printf '%s\n' "$out"
  differ=$(printf '%s\n' "$out" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u | wc -l)
  summary="format: $differ of $count C++ files differ from the style (clang-format -i mends them)"
  return 1
}

fuzz_corpora() {
  out=$("$root/scripts/fuzz.sh" replay 2>&1)
  status=$?
  if [ "$status" -eq 0 ]; then
    summary=$out
    return 0
  fi
  printf '%s\n' "$out"
  # The targets replayed before the failure, and the failing one's line.
  summary=$(printf '%s\n' "$out" | grep -E '^fuzz( [a-z_]+)?: ')
  return 1
}

if ! "$root/scripts/setup.sh" test; then
  echo "FAILED: setup (the packages the build needs could not be installed)"
  exit 1
fi
stage format format
stage Release tests Release ON
stage Sanitize tests Sanitize OFF
stage "fuzz corpora" fuzz_corpora

echo "== Summary"
printf '%s' "$summaries"
if [ -n "$failed" ]; then
  echo "FAILED: $failed"
  exit 1
fi
echo "all checks passed"
