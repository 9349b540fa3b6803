#!/usr/bin/env bash
# The program is built hardened as Debian builds its packages: a
# position-independent executable, relocations read-only (relro) and bound
# at start (bindnow), a stack protector, and, when the build fortifies,
# the checking variants of the libc calls.
# Usage: hardening_test.sh PROGRAM FORTIFIED(ON|OFF)
set -euo pipefail
program=$1 fortified=$2
failed=0
fail() { echo "$*"; failed=1; }

readelf -h "$program" | grep -q 'Type:.*DYN' || fail "not a position-independent executable"
readelf -lW "$program" | grep -q GNU_RELRO || fail "no relro segment"
readelf -dW "$program" | grep -qE 'BIND_NOW|FLAGS.*\bNOW\b' || fail "not bound at start (no BIND_NOW)"
imports=$(readelf --dyn-syms -W "$program")
grep -q '__stack_chk_fail' <<<"$imports" || fail "no stack protector (__stack_chk_fail)"
if [ "$fortified" = ON ]; then
  grep -qE '__[a-z]+_chk\b' <<<"$(grep -v __stack_chk_fail <<<"$imports")" ||
    fail "not fortified: no __*_chk call"
fi
exit $failed
