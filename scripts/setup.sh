#!/bin/sh
# Installs the Debian packages the build needs when they are missing.
set -eu
packages="cmake ninja-build g++ clang libclang-rt-14-dev libexpat1-dev zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev zip unzip python3"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q $missing
fi
