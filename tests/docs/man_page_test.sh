#!/usr/bin/env bash
# The manual renders without a single warning and names the project version.
# Usage: man_page_test.sh MANUAL VERSION
set -euo pipefail
manual=$1 version=$2
failed=0

warnings=$(groff -man -ww -z "$manual" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "groff warns about $manual:"; echo "$warnings"; failed=1
fi
# man-db adds its own checks (line breaks at the terminal width among them),
# at every width a reader's terminal may have.
warnings=$(seq 60 200 | xargs -P "$(nproc)" -I{} sh -c \
  'w=$(MANWIDTH={} man --warnings -l "$1" 2>&1 >/dev/null); [ -z "$w" ] || echo "width {}: $w"' \
  sh "$manual")
if [ -n "$warnings" ]; then
  echo "man warns about $manual:"; echo "$warnings"; failed=1
fi
if ! grep -q "^\.TH QUILLBOX 1 .*\"quillbox $version\"" "$manual"; then
  echo "the .TH line does not name quillbox $version:"
  grep '^\.TH' "$manual" || true
  failed=1
fi
exit $failed
