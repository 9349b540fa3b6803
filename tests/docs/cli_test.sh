#!/usr/bin/env bash
# The command line: --version and --help answer on standard output without
# touching a terminal or a card file; anything else is a usage error. Output
# that cannot be written, and the cause of a fatal error, are told on
# standard error.
# Usage: cli_test.sh QUILLBOX VERSION
set -euo pipefail
quillbox=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A drive without Tessary: opening the card file would fail.
drive=$work/drive
mkdir "$drive"
export QUILLBOX_DRIVE=$drive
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
help=$out
[ "$status" -eq 0 ] || fail "--help: exit status $status"
[ -z "$err" ] || fail "--help wrote to standard error: $err"
grep -q 'quillbox(1)' <<<"$out" || fail "--help does not point to quillbox(1)"

run -h
[ "$status" -eq 0 ] && [ "$out" = "$help" ] && [ -z "$err" ] || fail "-h does not act as --help"

# A usage error names what was wrong, then gives the usage.
usage="usage: quillbox [--card N | -h | --help | --version] | quillbox export|import|find|check ..."
while IFS='|' read -r args problem; do
  read -ra words <<<"$args"
  run "${words[@]}"
  [ "$status" -eq 2 ] || fail "\"$args\": exit status $status, not 2"
  [ -z "$out" ] || fail "\"$args\": wrote to standard output: $out"
  [ "$err" = "quillbox: $problem"$'\n'"$usage" ] || fail "\"$args\": standard error was: $err"
done <<'CASES'
--bogus|unknown option '--bogus'
-V|unknown option '-V'
extra|unexpected argument 'extra'
-|unexpected argument '-'
--help --version|unexpected argument '--version'
--version extra|unexpected argument 'extra'
-h --bogus|unknown option '--bogus'
CASES

# An empty argument is an argument too.
run ""
[ "$status" -eq 2 ] || fail "an empty argument: exit status $status, not 2"
[ "$err" = "quillbox: unexpected argument ''"$'\n'"$usage" ] || fail "an empty argument: $err"

[ -z "$(ls -A "$drive")" ] || fail "the drive was touched: $(ls -A "$drive")"

# Output that cannot be written is a failure, told on standard error: a full
# disk, and a reader that has gone while SIGPIPE is ignored.
no_reader() {
  perl -e '$SIG{PIPE} = "IGNORE"; pipe(my $r, my $w) or die; close $r;
           open(STDOUT, ">&", $w) or die; close $w; exec @ARGV or die' "$@"
}
cards=$work/cards
mkdir -p "$cards/Tessary"
full="No space left on device" gone="Broken pipe"
while IFS='|' read -r how what reason args; do
  read -ra words <<<"$args"
  status=0
  if [ "$how" = full ]; then
    printf Q | QUILLBOX_DRIVE=$cards "$quillbox" "${words[@]}" >/dev/full 2>"$work/err" || status=$?
  else
    printf Q | QUILLBOX_DRIVE=$cards no_reader "$quillbox" "${words[@]}" 2>"$work/err" || status=$?
  fi
  expected="quillbox: cannot write $what to standard output: ${!reason}"
  [ "$status" -eq 1 ] || fail "$args to a $how output: exit status $status, not 1"
  [ "$(cat "$work/err")" = "$expected" ] || fail "$args to a $how output: standard error was: $(cat "$work/err")"
done <<'CASES'
full|the help|full|--help
full|the version|full|--version
full|the screen|full|
gone|the help|gone|-h
gone|the screen|gone|
CASES
[ -e "$cards/Tessary/Quillbox.fil" ] || fail "the script runs did not open the card file"

# A fatal error: its report is on the final screen, its cause on standard
# error, whether or not standard output is kept.
missing=$work/nowhere
status=0
printf Q | QUILLBOX_DRIVE=$missing "$quillbox" >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 1 ] || fail "a missing drive: exit status $status, not 1"
[ "$(cat "$work/err")" = "quillbox: $missing/Tessary: no such directory; create it with: mkdir -p $missing/Tessary" ] ||
  fail "a missing drive: standard error was: $(cat "$work/err")"
grep -q '^Path not found in module QUILLBOX at address ' "$work/out" || fail "a missing drive: no report on the screen"
exit $failed
