#!/usr/bin/env bash
# Every key the browser dispatches has an entry in the manual's KEYS section,
# in both letter cases for letters (the browser upper-cases every key), and so
# has every key the field editor tests by name (kEnter, scan::kLeft, ...).
# Usage: man_keys_test.sh MANUAL BROWSER_SOURCE EDITOR_SOURCE
set -euo pipefail
manual=$1 browser=$2 editor=$3

readarray -t keys < <(grep -o "Key::Char('[^']*')" "$browser" |
                      sed "s/Key::Char('\(.*\)')/\1/" | sort -u)
readarray -t named < <(grep -oE "Key::(Char|Extended)\((scan::)?k[A-Za-z0-9]+\)" "$editor" |
                       sed -E 's/.*\((scan::)?k(.*)\)/\2/' | sort -u)
if [ ${#keys[@]} -eq 0 ] || [ ${#named[@]} -eq 0 ]; then
  echo "no key literals found in $browser or $editor"; exit 1
fi

# The entries of KEYS: the tag line after each .TP, its font macro, quotes
# and escaped minus signs taken away, split at commas and spaces.
entries=$(awk '/^\.SH/ { in_keys = ($0 ~ /^\.SH "?KEYS"?$/); next }
               in_keys && tag { print; tag = 0; next }
               in_keys && /^\.TP/ { tag = 1 }' "$manual" |
          sed -e 's/^\.[A-Z]* //' -e 's/"//g' -e 's/\\-/-/g' |
          tr ', ' '\n\n' | grep -v '^$' | sort -u)

failed=0
for key in "${keys[@]}"; do
  wanted=("$key")
  lower=$(tr 'A-Z' 'a-z' <<<"$key")
  [ "$lower" != "$key" ] && wanted+=("$lower")
  for k in "${wanted[@]}"; do
    if ! grep -qxF -- "$k" <<<"$entries"; then
      echo "the manual's KEYS section has no entry for the key \"$k\""
      failed=1
    fi
  done
done
for key in "${named[@]}"; do
  grep -qxF -- "$key" <<<"$entries" ||
    { echo "the manual's KEYS section has no entry for the editor's key $key"; failed=1; }
done
[ $failed -eq 0 ] || { echo "entries found:"; echo "$entries"; }
exit $failed
