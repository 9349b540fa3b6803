#!/usr/bin/env bash
# lintian finds no error and no warning in the Debian package. Skipped (77)
# where lintian is not installed.
# Usage: lintian_test.sh OUT_DIR
set -euo pipefail
out=$1
command -v lintian >/dev/null || { echo "lintian is not installed"; exit 77; }
debs=("$out"/quillbox_*.deb)
[ -f "${debs[0]}" ] || { echo "no package in $out"; exit 1; }
# Information tags are shown but do not fail the test.
lintian --display-info --fail-on error,warning "${debs[0]}" 2>&1 |
  grep -v '^running with root privileges'
exit "${PIPESTATUS[0]}"
