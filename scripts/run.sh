#!/bin/sh
# Builds the module and the simulated host, then imports the given files (default: the
# bundled example) with bxf2-import and prints the resulting entity tree.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
dir="$root/build/release"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" -j "$(nproc)" --target bxf2-import import_bxf2 >/dev/null
exec "$dir/bin/bxf2-import" --yes "$@"
