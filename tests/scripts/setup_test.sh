#!/bin/sh
# setup.sh and run.sh with stand-ins for the package tools (dpkg-query, apt-get, sudo, id) and
# for cmake: their messages go to standard error, so that `run.sh --json` prints JSON alone,
# and apt-get runs through sudo only when the user is not root.
# setup_test.sh setup SOURCE_DIR         setup.sh's profiles, streams and sudo
# setup_test.sh run SOURCE_DIR TOOL_DIR  run.sh with the tool already built in TOOL_DIR
set -u
what=$1
root=$2
. "$(dirname "$0")/checks.sh"

# The stand-ins: each writes to standard output as the real tool does, and records its call.
mkdir "$work/bin"
cat >"$work/bin/dpkg-query" <<'STANDIN'
#!/bin/sh
# Every package installed but those in $MISSING; the package is the last argument.
for p; do :; done
echo "$p" >>"$QUERIES"
case " $MISSING " in *" $p "*) echo "dpkg-query: no packages found matching $p" >&2; exit 1 ;; esac
printf 'install ok installed'
STANDIN
cat >"$work/bin/apt-get" <<'STANDIN'
#!/bin/sh
echo "apt-get $*" >>"$CALLS"
echo "Reading package lists... Done (apt-get stand-in)"
STANDIN
cat >"$work/bin/sudo" <<'STANDIN'
#!/bin/sh
echo "sudo $*" >>"$CALLS"
echo "[sudo stand-in] password accepted" >&2
exec "$@"
STANDIN
cat >"$work/bin/id" <<'STANDIN'
#!/bin/sh
[ "$*" = "-u" ] && { echo "$FAKE_UID"; exit 0; }
exit 1
STANDIN
cat >"$work/bin/cmake" <<'STANDIN'
#!/bin/sh
echo "cmake stand-in: $*"
[ -z "${CMAKE_FAILS:-}" ] || { echo "CMake Error: the stand-in fails"; exit 1; }
STANDIN
chmod +x "$work"/bin/*
export PATH="$work/bin:$PATH" QUERIES="$work/queries" CALLS="$work/calls"
out="$work/stdout"
err="$work/stderr"

# setup_case NAME UID MISSING PROFILE: runs setup.sh, expecting it to succeed.
setup_case() {
  rm -f "$QUERIES" "$CALLS"
  touch "$QUERIES" "$CALLS"
  FAKE_UID=$2 MISSING=$3 sh "$root/scripts/setup.sh" $4 >"$out" 2>"$err" ||
    fail "$1: setup.sh failed with status $?"
  expect_empty "$1" "$out"
}

case "$what" in
  setup)
    setup_case "nothing missing" 1000 "" test
    expect_empty "nothing missing" "$err"
    expect_empty "nothing missing" "$CALLS"

    setup_case "missing, as a user" 1000 "zlib1g-dev" run
    expect_has "missing, as a user" "$err" "Reading package lists... Done (apt-get stand-in)"
    expect_has "missing, as a user" "$err" "zlib1g-dev"
    expect_has "missing, as a user" "$CALLS" "sudo apt-get update"
    expect_has "missing, as a user" "$CALLS" \
      "sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q zlib1g-dev"

    setup_case "missing, as root" 0 "cmake zlib1g-dev" run
    expect_has "missing, as root" "$err" "Reading package lists... Done (apt-get stand-in)"
    expect_has "missing, as root" "$CALLS" "apt-get install -y -q cmake zlib1g-dev"
    expect_lacks "missing, as root" "$CALLS" "sudo"

    # The run profile asks for the build's packages only; the test profile for the tests' too.
    setup_case "run profile" 0 "libgtest-dev clang" run
    expect_empty "run profile" "$CALLS"
    [ "$(tr '\n' ' ' <"$QUERIES")" = "cmake ninja-build g++ libexpat1-dev zlib1g-dev " ] ||
      fail "run profile: asked for $(tr '\n' ' ' <"$QUERIES")"
    setup_case "test profile" 0 "libgtest-dev clang" test
    expect_has "test profile" "$CALLS" "apt-get install -y -q clang libgtest-dev"
    expect_has "test profile" "$QUERIES" "zlib1g-dev"

    FAKE_UID=1000 MISSING="" sh "$root/scripts/setup.sh" everything >"$out" 2>"$err" &&
      fail "unknown profile: setup.sh succeeded"
    expect_empty "unknown profile" "$out"
    expect_has "unknown profile" "$err" "usage: setup.sh"
    ;;
  run)
    # The tool's folder stands for the build folder's bin; cmake is the stand-in.
    mkdir "$work/run"
    ln -s "$3" "$work/run/bin"
    export BXF2_RUN_DIR="$work/run" FAKE_UID=1000 MISSING="zlib1g-dev"
    touch "$QUERIES" "$CALLS"
    sh "$root/scripts/run.sh" --json >"$out" 2>"$err" || fail "run.sh --json: status $?"
    python3 -m json.tool <"$out" >/dev/null || fail "run.sh --json: standard output is not JSON"
    expect_has "run.sh --json" "$err" "Reading package lists... Done (apt-get stand-in)"
    expect_lacks "run.sh --json" "$out" "stand-in"
    # What the run needs, not the tests' packages.
    expect_lacks "run.sh --json" "$QUERIES" "libgtest-dev"

    CMAKE_FAILS=1 sh "$root/scripts/run.sh" --json >"$out" 2>"$err" &&
      fail "failing build: run.sh succeeded"
    expect_empty "failing build" "$out"
    expect_has "failing build" "$err" "CMake Error: the stand-in fails"
    expect_has "failing build" "$err" "run.sh: the build failed"
    ;;
  *)
    echo "usage: setup_test.sh setup SOURCE_DIR | run SOURCE_DIR TOOL_DIR"
    exit 2
    ;;
esac
[ "$failures" -eq 0 ] || exit 1
echo "setup_test.sh $what: every check passed"
