#!/usr/bin/env bash
# The command line: --version and --help answer on standard output without
# touching a terminal or a card file; anything else is a usage error.
# Usage: cli_test.sh QUILLBOX VERSION
set -euo pipefail
quillbox=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A drive without Tessary: opening the card file would fail.
export QUILLBOX_DRIVE=$work
failed=0
fail() { echo "$*"; failed=1; }

# Runs the program with the arguments given; sets status, out and err.
run() {
  status=0
  "$quillbox" "$@" </dev/null >"$work/out" 2>"$work/err" || status=$?
  out=$(cat "$work/out") err=$(cat "$work/err")
}

run --version
[ "$status" -eq 0 ] || fail "--version: exit status $status"
[ "$out" = "quillbox $version" ] || fail "--version printed \"$out\", not \"quillbox $version\""
[ -z "$err" ] || fail "--version wrote to standard error: $err"

run --help
[ "$status" -eq 0 ] || fail "--help: exit status $status"
[ -z "$err" ] || fail "--help wrote to standard error: $err"
grep -q 'quillbox(1)' <<<"$out" || fail "--help does not point to quillbox(1)"

for args in "--bogus" "-h" "-V" "extra" "--help --version" "--version extra"; do
  read -ra words <<<"$args"
  run "${words[@]}"
  [ "$status" -eq 2 ] || fail "\"$args\": exit status $status, not 2"
  [ -z "$out" ] || fail "\"$args\": wrote to standard output: $out"
  grep -q '^usage: quillbox ' <<<"$err" || fail "\"$args\": no usage line on standard error: $err"
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "\"$args\": more than one line on standard error"
done

# An empty argument is an argument too.
run ""
[ "$status" -eq 2 ] || fail "an empty argument: exit status $status, not 2"

[ -z "$(ls -A "$work" | grep -v '^out$\|^err$')" ] || fail "the drive was touched: $(ls -A "$work")"
exit $failed
