#!/bin/sh
# fuzz.sh [replay]          replays every target's seed corpus once: one line per target
# fuzz.sh run NAME SECONDS  fuzzes one target for a while, new inputs kept in fuzz/findings/NAME
# The targets are the fuzz/fuzz_NAME.cpp files. The arguments are checked before the build,
# which takes minutes; the build's output is shown only when it fails.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
usage="usage: fuzz.sh [replay] | run NAME SECONDS"
targets=$(cd "$root/fuzz" && ls fuzz_*.cpp | sed 's/^fuzz_//; s/\.cpp$//' | tr '\n' ' ' | sed 's/ $//')

# misuse MESSAGE: the message and the usage line, status 2.
misuse() {
  echo "fuzz.sh: $1" >&2
  echo "$usage" >&2
  exit 2
}

command=${1:-replay}
case "$command" in
  -h | --help)
    echo "$usage"
    echo "targets: $targets"
    exit 0 ;;
  replay)
    [ $# -le 1 ] || misuse "replay takes no arguments" ;;
  run)
    [ $# -ge 2 ] || misuse "run needs a target's name (one of: $targets) and a number of seconds"
    name=$2
    # A name is a file name's part: nothing that could lead out of fuzz/.
    case "$name" in
      '' | *[!a-z0-9_]*) known=no ;;
      *) [ -f "$root/fuzz/fuzz_$name.cpp" ] && known=yes || known=no ;;
    esac
    [ "$known" = yes ] || misuse "no fuzz target \"$name\" (the targets: $targets)"
    [ $# -ge 3 ] || misuse "run $name needs a number of seconds"
    [ $# -eq 3 ] || misuse "run takes a name and a number of seconds, nothing more"
    seconds=$3
    # libFuzzer reads 0 as no limit at all.
    case "$seconds" in
      '' | *[!0-9]* | 0*) misuse "SECONDS is a whole number above 0, not \"$seconds\"" ;;
    esac ;;
  *)
    misuse "unknown command \"$command\"" ;;
esac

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
case "$command" in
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
    mkdir -p "$root/fuzz/findings/$name"
    dict=""
    [ -f "$root/fuzz/$name.dict" ] && dict="-dict=$root/fuzz/$name.dict"
    "$dir/bin/fuzz_$name" -max_total_time="$seconds" $dict -print_final_stats=1 \
      "$root/fuzz/findings/$name" "$root/fuzz/corpus/$name" ;;
esac
