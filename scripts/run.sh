#!/bin/sh
# Builds the module and the simulated host, then imports the given files (default: the
# bundled example) with bxf2-import and prints the resulting entity tree. Standard output is
# the tool's alone: setup's messages go to standard error, and so does the build's output,
# shown only when the build fails. BXF2_RUN_DIR names the build folder (default build/run).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${BXF2_RUN_DIR:-$root/build/run}
"$root/scripts/setup.sh" run

mkdir -p "$dir"
log="$dir/build.log"
# A step of the build, its output kept in the log and shown when it fails.
quietly() {
  "$@" >"$log" 2>&1 || {
    status=$?
    cat "$log" >&2
    echo "run.sh: the build failed (status $status): $*" >&2
    exit "$status"
  }
}
[ -x "$dir/bin/bxf2-import" ] || echo "run.sh: building the tool in $dir (a minute or two)" >&2
quietly cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBXF2_TESTS=OFF \
  -DBXF2_BENCH=OFF
quietly cmake --build "$dir" -j "$(nproc)" --target bxf2-import import_bxf2
exec "$dir/bin/bxf2-import" --yes "$@"
