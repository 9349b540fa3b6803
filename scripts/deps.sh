#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
# Usage: scripts/deps.sh [--ci]
# --ci adds what only the CI runs need: clang for the clang preset, the
# ThreadSanitizer run and the fuzz targets (libclang-rt-dev has their runtimes,
# llvm the symbolizer that puts file and line numbers in their reports), and
# lintian, which checks the Debian package. locales brings the sources from
# which a test builds a Latin-1 locale.
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config libncurses-dev libicu-dev libgtest-dev libvterm-dev
          groff-base man-db dpkg-dev file locales python3-vobject)
if [ "${1:-}" = --ci ]; then
  packages+=(clang libclang-rt-dev llvm lintian)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
