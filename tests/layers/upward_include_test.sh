#!/usr/bin/env bash
# The layers hold: a file of a library that includes a header of a layer
# above it does not build, while one that includes its own layer's does; and
# no include reaches past the include roots by a path of its own: none climbs
# with "..", and one found beside the including file is of its own library or
# the very file that its include roots give.
# Each line of PROBES is: library, its source folder, a header above it, a
# header of its own, then its include roots separated by ";".
# Usage: upward_include_test.sh CXX PROBES SOURCES
set -euo pipefail
cxx=$1 probes=$2 sources=$3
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

# The quoted includes of a file, one a line; with "all", the bracketed too.
includes() {
  sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$1"
  [ "${2:-}" != all ] ||
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\([^>]*\)>.*/\1/p' "$1"
}

# A quoted include looks beside its file before the roots, so a path that
# climbs out of the folder builds whatever the roots allow.
while IFS= read -r -d '' file; do
  while IFS= read -r header; do
    case "/$header/" in
      */../*) echo "${file#"$sources"/}: includes \"$header\", which climbs with .."
              failed=1 ;;
    esac
  done < <(includes "$file" all)
done < <(find "$sources" -type f \( -name '*.cc' -o -name '*.h' \) -print0)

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
  # An include found beside the file must be one of the library's own files
  # or the one its roots would give anyway.
  IFS=';' read -ra dirs <<<"$roots"
  for file in "$folder"/*.cc "$folder"/*.h; do
    [ -e "$file" ] || continue
    while IFS= read -r header; do
      found=$(realpath -e "$folder/$header" 2>/dev/null) || continue
      [ "$(dirname "$found")" = "$(realpath "$folder")" ] && continue
      rooted=no
      for dir in "${dirs[@]}"; do
        if [ "$(realpath -e "$dir/$header" 2>/dev/null)" = "$found" ]; then
          rooted=yes
          break
        fi
      done
      if [ $rooted = no ]; then
        echo "$library: ${file#"$folder"/} includes \"$header\" from beside it, outside its roots"
        failed=1
      fi
    done < <(includes "$file")
  done
done <"$probes"
exit "$failed"
