#!/bin/sh
# fuzz.sh and check_layers.py on their command lines. fuzz.sh runs from a copy of the tree's
# fuzz/ file names with a stand-in for cmake that "builds" stand-in targets, so that nothing
# is built and nothing is written into the source tree.
# arguments_test.sh refused SOURCE_DIR PYTHON   misuse is refused before any build; help is 0
# arguments_test.sh accepted SOURCE_DIR         good calls build and reach the targets as before
set -u
what=$1
root=$2
python=${3:-python3}
. "$(dirname "$0")/checks.sh"

# The copy: fuzz.sh finds the tree from its own place.
fake="$work/root"
mkdir -p "$fake/scripts" "$fake/fuzz/corpus"
cp "$root/scripts/fuzz.sh" "$fake/scripts/"
targets=""
for source in "$root"/fuzz/fuzz_*.cpp; do
  name=$(basename "$source" .cpp | sed 's/^fuzz_//')
  targets="$targets $name"
  touch "$fake/fuzz/fuzz_$name.cpp"
  mkdir "$fake/fuzz/corpus/$name"
  [ ! -f "$root/fuzz/$name.dict" ] || touch "$fake/fuzz/$name.dict"
done
[ -n "$targets" ] || { echo "FAILED: no fuzz/fuzz_*.cpp in $root"; exit 1; }

# cmake records its call; its build makes a stand-in for each target, which records its call
# and answers as libFuzzer does (the target named by $CRASHES fails).
mkdir "$work/bin"
cat >"$work/bin/cmake" <<'STANDIN'
#!/bin/sh
echo "cmake $*" >>"$CALLS"
[ -z "${CMAKE_FAILS:-}" ] || { echo "CMake Error: the stand-in fails"; exit 1; }
[ "$1" = "--build" ] || exit 0
mkdir -p "$2/bin"
for source in "$FAKE_ROOT"/fuzz/fuzz_*.cpp; do
  target="$2/bin/$(basename "$source" .cpp)"
  cat >"$target" <<'TARGET'
#!/bin/sh
echo "$(basename "$0") $*" >>"$CALLS"
echo "INFO: seed corpus: files: 4 min: 1b max: 9b total: 20b rss: 30Mb" >&2
[ "$(basename "$0")" != "fuzz_${CRASHES:-}" ] || { echo "==1==ERROR: the stand-in crashed" >&2; exit 1; }
TARGET
  chmod +x "$target"
done
STANDIN
chmod +x "$work/bin/cmake"
export PATH="$work/bin:$PATH" CALLS="$work/calls" FAKE_ROOT="$fake"
out="$work/stdout"
err="$work/stderr"
usage="usage: fuzz.sh [replay] | run NAME SECONDS"

# fuzz CASE ARGUMENTS...: runs the copy of fuzz.sh with nothing built or found before.
fuzz() {
  rm -rf "$fake/build" "$fake/fuzz/findings"
  : >"$CALLS"
  shift
  sh "$fake/scripts/fuzz.sh" "$@" >"$out" 2>"$err" </dev/null
}

case "$what" in
  refused)
    # A row's arguments are split into words, never expanded as file names.
    set -f
    # script|status|stream that tells|what it tells|arguments
    while IFS='|' read -r script expected stream text arguments; do
      [ -n "$script" ] || continue
      case="$script $arguments"
      if [ "$script" = fuzz.sh ]; then
        fuzz "$case" $arguments
      else
        "$python" "$root/scripts/$script" $arguments >"$out" 2>"$err" </dev/null
      fi
      status=$?
      [ "$status" -eq "$expected" ] || fail "$case: status $status, not $expected"
      if [ "$stream" = stdout ]; then
        expect_has "$case" "$out" "$text"
        expect_empty "$case" "$err"
      else
        expect_has "$case" "$err" "$text"
        expect_empty "$case" "$out"
      fi
      [ "$script" = fuzz.sh ] || continue
      [ "$expected" -eq 0 ] || [ "$(tail -n 1 "$err")" = "$usage" ] ||
        fail "$case: the last line is not the usage line"
      expect_empty "$case: no build" "$CALLS"
      [ ! -e "$fake/build" ] || fail "$case: made build/"
      [ ! -e "$fake/fuzz/findings" ] || fail "$case: made fuzz/findings/$(ls "$fake/fuzz/findings")"
    done <<'ROWS'
fuzz.sh|2|stderr|run needs a target's name|run
fuzz.sh|2|stderr|no fuzz target "nosuch"|run nosuch 10
fuzz.sh|2|stderr|no fuzz target "ZIP"|run ZIP 10
fuzz.sh|2|stderr|no fuzz target "../zip"|run ../zip 10
fuzz.sh|2|stderr|no fuzz target "*"|run * 10
fuzz.sh|2|stderr|run zip needs a number of seconds|run zip
fuzz.sh|2|stderr|not "ten"|run zip ten
fuzz.sh|2|stderr|not "0"|run zip 0
fuzz.sh|2|stderr|not "-5"|run zip -5
fuzz.sh|2|stderr|not "1.5"|run zip 1.5
fuzz.sh|2|stderr|nothing more|run zip 5 6
fuzz.sh|2|stderr|replay takes no arguments|replay zip
fuzz.sh|2|stderr|unknown command "fuzz"|fuzz zip 5
fuzz.sh|0|stdout|usage: fuzz.sh|--help
fuzz.sh|0|stdout|usage: fuzz.sh|-h
check_layers.py|0|stdout|check_layers.py [ROOT]|--help
check_layers.py|0|stdout|check_layers.py [ROOT]|-h
check_layers.py|2|stderr|check_layers.py [ROOT]|--bogus
check_layers.py|2|stderr|check_layers.py [ROOT]|one two
ROWS
    # An unknown name is answered with the names there are.
    fuzz "unknown target" run nosuch 10
    for name in $targets; do expect_has "unknown target" "$err" "$name"; done
    fuzz "help" --help
    for name in $targets; do expect_has "help" "$out" "$name"; done
    ;;
  accepted)
    fuzz "run" run zip 5 || fail "run zip 5: status $?"
    expect_has "run" "$CALLS" "cmake -S $fake -B $fake/build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Fuzz"
    expect_has "run" "$CALLS" "cmake --build $fake/build/fuzz"
    dict=""
    [ ! -f "$fake/fuzz/zip.dict" ] || dict=" -dict=$fake/fuzz/zip.dict"
    expect_has "run" "$CALLS" "fuzz_zip -max_total_time=5$dict -print_final_stats=1 \
$fake/fuzz/findings/zip $fake/fuzz/corpus/zip"
    [ -d "$fake/fuzz/findings/zip" ] || fail "run zip 5: no fuzz/findings/zip"
    [ "$(grep -c '^fuzz_' "$CALLS")" -eq 1 ] || fail "run zip 5: ran another target too"

    for arguments in "" replay; do
      case="replay${arguments:+ (said)}"
      fuzz "$case" $arguments || fail "$case: status $?"
      for name in $targets; do
        expect_has "$case" "$CALLS" "fuzz_$name -runs=0 $fake/fuzz/corpus/$name"
        expect_has "$case" "$out" "fuzz $name: 4 corpus inputs replayed, none failed"
      done
      expect_empty "$case" "$err"
    done

    export CMAKE_FAILS=1
    fuzz "failing build" run zip 5 && fail "failing build: fuzz.sh succeeded"
    unset CMAKE_FAILS
    expect_has "failing build" "$out" "CMake Error: the stand-in fails"
    expect_has "failing build" "$err" "the build of the fuzz targets failed"
    expect_lacks "failing build" "$CALLS" "fuzz_zip"

    export CRASHES=zip
    fuzz "failing input" replay && fail "failing input: fuzz.sh succeeded"
    expect_has "failing input" "$out" "the stand-in crashed"
    expect_has "failing input" "$err" "fuzz zip: an input of the corpus failed"
    ;;
  *)
    echo "usage: arguments_test.sh refused SOURCE_DIR PYTHON | accepted SOURCE_DIR"
    exit 2
    ;;
esac
[ "$failures" -eq 0 ] || exit 1
echo "arguments_test.sh $what: every check passed"
