#!/bin/sh
# setup.sh [run | test]  installs the Debian packages a profile needs when they are missing:
#   run   what scripts/run.sh builds (the Release tool and module)
#   test  what scripts/test.sh and fuzz.sh build and run as well (the default)
# Every message, its own and apt-get's, goes to standard error, so that the standard output
# of the script that calls it stays that script's. apt-get runs as root, through sudo when
# the user is not root.
set -eu
exec 1>&2

run_packages="cmake ninja-build g++ libexpat1-dev zlib1g-dev"
test_packages="$run_packages clang clang-format libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev
  zip unzip python3"
case "${1:-test}" in
  run) packages=$run_packages ;;
  test) packages=$test_packages ;;
  *) echo "usage: setup.sh [run | test]"; exit 2 ;;
esac

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -n "$missing" ] || exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=""
elif command -v sudo >/dev/null 2>&1; then
  as_root="sudo"
else
  echo "setup.sh: missing packages:$missing; install them as root (there is no sudo)"
  exit 1
fi
echo "setup.sh: installing the missing packages:$missing"
$as_root apt-get update -q
# Through env: sudo would drop a variable set before it.
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing
