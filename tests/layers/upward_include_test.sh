#!/usr/bin/env bash
# The layers hold: a file of a library that includes a header of a layer
# above it does not build, while one that includes its own layer's does.
# Each line of PROBES is: library, its source folder, a header above it, a
# header of its own, then its include roots separated by ";".
# Usage: upward_include_test.sh CXX PROBES
set -euo pipefail
cxx=$1 probes=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# Compiles a file that includes $1 as a source of the library would be:
# its own folder first, then its include roots.
compiles() {
  local header=$1 folder=$2 roots=$3 flags=()
  IFS=';' read -ra dirs <<<"$roots"
  for dir in "${dirs[@]}"; do flags+=(-I "$dir"); done
  printf '#include "%s"\n' "$header" >"$work/probe.cc"
  "$cxx" -std=c++20 -fsyntax-only -iquote "$folder" "${flags[@]}" \
    "$work/probe.cc" >"$work/out" 2>&1
}

while read -r library folder above own roots; do
  if ! compiles "$own" "$folder" "$roots"; then
    echo "$library: its own $own does not build:"
    cat "$work/out"
    failed=1
  fi
  if compiles "$above" "$folder" "$roots"; then
    echo "$library: $above, a layer above it, builds"
    failed=1
  elif ! grep -q -e 'No such file' -e 'not found' "$work/out"; then
    echo "$library: $above fails for another reason:"
    cat "$work/out"
    failed=1
  fi
done <"$probes"
exit "$failed"
