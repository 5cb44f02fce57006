#!/bin/sh
# fuzz.sh replay            replays every target's seed corpus once: one line per target
# fuzz.sh run NAME SECONDS  fuzzes one target for a while, new inputs kept in fuzz/findings/NAME
# The build's output is shown only when it fails.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build/fuzz"
mkdir -p "$dir"
build_log="$dir/build.log"
if ! { CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Fuzz \
         -DBXF2_FUZZ=ON -DBXF2_TESTS=OFF -DBXF2_BENCH=OFF &&
       cmake --build "$dir" -j "$(nproc)"; } >"$build_log" 2>&1; then
  cat "$build_log"
  echo "fuzz: the build of the fuzz targets failed" >&2
  exit 1
fi
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
case "${1:-replay}" in
  replay)
    for target in "$dir"/bin/fuzz_*; do
      [ -x "$target" ] || continue
      name=$(basename "$target" | sed 's/^fuzz_//')
      log="$dir/replay_$name.log"
      # A crash must fail the run, so the status is the target's, not that of a pipe.
      if ! "$target" -runs=0 "$root/fuzz/corpus/$name" >"$log" 2>&1; then
        cat "$log"
        echo "fuzz $name: an input of the corpus failed (its output is above)" >&2
        exit 1
      fi
      # The count libFuzzer read; its "Done N runs" adds runs of its own.
      inputs=$(sed -n 's/^INFO: seed corpus: files: \([0-9]*\) .*/\1/p' "$log")
      echo "fuzz $name: ${inputs:-$(ls "$root/fuzz/corpus/$name" | wc -l)} corpus inputs replayed, none failed"
    done ;;
  run)
    name=$2
    mkdir -p "$root/fuzz/findings/$name"
    dict=""
    [ -f "$root/fuzz/$name.dict" ] && dict="-dict=$root/fuzz/$name.dict"
    "$dir/bin/fuzz_$name" -max_total_time="$3" $dict -print_final_stats=1 \
      "$root/fuzz/findings/$name" "$root/fuzz/corpus/$name" ;;
  *) echo "usage: fuzz.sh replay | run NAME SECONDS" >&2; exit 2 ;;
esac
