#!/usr/bin/env bash
# cmake --install puts the program, the manual and the documents under the
# GNU directories of the prefix, inside DESTDIR; with --strip the program
# goes in without its symbols and debug information.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR=$dest cmake --install "$build" --prefix /opt/quillbox --strip >/dev/null
failed=0
for file in bin/quillbox share/man/man1/quillbox.1.gz \
            share/doc/quillbox/README.md share/doc/quillbox/copyright \
            share/doc/quillbox/changelog.gz; do
  [ -f "$dest/opt/quillbox/$file" ] || { echo "not installed: $file"; failed=1; }
done
[ -x "$dest/opt/quillbox/bin/quillbox" ] || { echo "bin/quillbox is not executable"; failed=1; }
file "$dest/opt/quillbox/bin/quillbox" | grep -q ', stripped' ||
  { echo "--strip left symbols in bin/quillbox: $(file -b "$dest/opt/quillbox/bin/quillbox")"; failed=1; }
stray=$(cd "$dest" && find . -type f ! -path './opt/quillbox/*')
[ -z "$stray" ] || { echo "installed outside the prefix: $stray"; failed=1; }
exit $failed
