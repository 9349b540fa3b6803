#!/usr/bin/env bash
# Installs the Debian packages that are missing: those that build the
# program (--run), those too that every test needs (the default), or those
# too that only CI needs (--ci: clang for its presets and the fuzz targets,
# their runtimes and symbolizer, clang-tidy, lintian, stress-ng for the
# loaded run, debootstrap for the run on a bare Debian, gcovr for the
# coverage report and pmccabe for the lengths of functions), or those that
# build it and that the benchmarks run beside it (--bench: GNU time, sqlite3
# and miller).
# apt's own output goes to build/deps.log; the terminal gets a line a step.
# Without root and without sudo it prints the apt-get line that installs
# what is missing and exits 1.
# Usage: scripts/deps.sh [--run | --ci | --bench]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
run=(cmake ninja-build g++ pkg-config libncurses-dev libicu-dev)
# Python runs the text tests; locales lets a test build a Latin-1 locale;
# khard, abook, vdirsyncer and radicale read and sync the exported contacts;
# mutt asks find for addresses.
tests=(libgtest-dev libvterm-dev python3 python3-vobject groff-base man-db
       dpkg-dev file locales khard abook vdirsyncer radicale mutt)
ci=(clang libclang-rt-dev llvm clang-tidy lintian stress-ng debootstrap gcovr
    pmccabe)
bench=(time sqlite3 miller)
case "${1:-}" in
  --run) packages=("${run[@]}") ;;
  "") packages=("${run[@]}" "${tests[@]}") ;;
  --ci) packages=("${run[@]}" "${tests[@]}" "${ci[@]}") ;;
  --bench) packages=("${run[@]}" "${bench[@]}") ;;
  *) echo "usage: scripts/deps.sh [--run | --ci | --bench]" >&2; exit 2 ;;
esac

# One look at the package database: a look per package would slow every start.
# It fails when any package is unknown to it, as every one is on a bare machine.
installed=" $({ dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${packages[@]}" 2>/dev/null || true; } |
  awk '$1 == "ii" { printf "%s ", $2 }')"
missing=()
for p in "${packages[@]}"; do
  [[ $installed == *" $p "* ]] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

install=(apt-get install -y --no-install-recommends "${missing[@]}")
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "deps: missing packages; as root, run:" >&2
    echo "  ${install[*]}" >&2
    exit 1
  fi
  as_root=(sudo)
fi
mkdir -p "$repo/build"
log=$repo/build/deps.log
: >"$log"
step() {
  echo "deps: $1"
  shift
  if ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive "$@" >>"$log" 2>&1; then
    echo "deps: failed: $*; the end of $log:" >&2
    tail -n 15 "$log" >&2
    exit 1
  fi
}
echo "deps: installing ${missing[*]} (apt's output: $log)"
step "updating the package lists" apt-get update
step "installing ${#missing[@]} packages" "${install[@]}"
echo "deps: done"
