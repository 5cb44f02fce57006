# What the script tests share, sourced by each: a scratch folder removed on exit, the count of
# failures, and the checks on a file's content.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
# expect_empty CASE FILE
expect_empty() {
  [ -s "$2" ] && fail "$1: $(basename "$2") should be empty, it holds:" && sed 's/^/  | /' "$2"
  return 0
}
# expect_has CASE FILE TEXT, expect_lacks CASE FILE TEXT
expect_has() {
  grep -qF -- "$3" "$2" || { fail "$1: no \"$3\" in $(basename "$2"):"; sed 's/^/  | /' "$2"; }
}
expect_lacks() {
  grep -qF -- "$3" "$2" && { fail "$1: \"$3\" in $(basename "$2"):"; sed 's/^/  | /' "$2"; }
  return 0
}
