#!/usr/bin/env bash
# The Debian package: its control fields, its files, and the program run from
# a root it was unpacked into.
# Usage: package_test.sh OUT_DIR VERSION
set -euo pipefail
out=$1 version=$2
failed=0
fail() { echo "$*"; failed=1; }

debs=("$out"/quillbox_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "no single package in $out:"; ls "$out"; exit 1; }
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quillbox ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
grep -q '^The Quillboxes developers <.*@.*>$' <<<"$(field Maintainer)" ||
  fail "Maintainer: $(field Maintainer)"
[ -n "$(field Description)" ] || fail "no Description"
# dpkg-shlibdeps found the curses libraries the binary links.
grep -q 'libncursesw6' <<<"$(field Depends)" || fail "Depends lacks libncursesw6: $(field Depends)"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
for file in usr/bin/quillbox usr/share/man/man1/quillbox.1.gz \
            usr/share/doc/quillbox/README.md usr/share/doc/quillbox/copyright \
            usr/share/doc/quillbox/changelog.gz; do
  [ -f "$root/$file" ] || fail "the package lacks /$file"
done
# The changelog's newest entry is this version, signed as the maintainer.
changelog=$(zcat "$root/usr/share/doc/quillbox/changelog.gz" 2>/dev/null || true)
head -n1 <<<"$changelog" | grep -qF "quillbox ($version) " ||
  fail "the changelog's newest entry is not $version: $(head -n1 <<<"$changelog")"
grep -m1 '^ -- ' <<<"$changelog" | grep -qF " -- $(field Maintainer)  " ||
  fail "the changelog's newest entry is not signed by $(field Maintainer)"
[ -x "$root/usr/bin/quillbox" ] || { echo "no program to run"; exit 1; }

export QUILLBOX_DRIVE=$root
printed=$("$root/usr/bin/quillbox" --version </dev/null) || fail "--version failed"
[ "$printed" = "quillbox $version" ] || fail "--version printed \"$printed\", not \"quillbox $version\""
"$root/usr/bin/quillbox" --help </dev/null | grep -q 'quillbox(1)' || fail "--help failed"
warnings=$(zcat "$root/usr/share/man/man1/quillbox.1.gz" | groff -man -ww -z 2>&1)
[ -z "$warnings" ] || fail "the packaged manual warns: $warnings"
exit $failed
