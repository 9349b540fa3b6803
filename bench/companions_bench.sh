#!/usr/bin/env bash
# The commands beside the browser on 1,000,000 cards, each side by side with
# a plain tool over the same card file in one run:
#   export to CSV       against iconv -f CP437 -t UTF-8, both to a file
#                       (target: at most 1.5x)
#   import of that CSV  into an empty card file, against the same iconv
#                       (target: at most 3x)
#   import of it in NFD (every accent a combining mark, as some phones write
#                       it), against the same iconv (target: at most 5x)
#   find TEXT           against LC_ALL=C grep -c -i TEXT over the cards as
#                       lines, one card a line, both to a file
#                       (target: at most 1.5x)
#   check               (time only)
# and the peak memory of export, find and check (target: under 16 MB each)
# and of import (under 32 MB), also of a file whose one row holds a 256 MB
# field in a column it ignores and another in one it cuts (--truncate).
# Usage: bench/companions_bench.sh [path/to/quillbox] [runs] [cards]
set -euo pipefail
bin=$(realpath "${1:-build/default/src/quillbox}")
runs=${2:-5}
cards=${3:-1000000}
[ -x /usr/bin/time ] || { echo "needs GNU time (apt-get install time)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/drive/Tessary" "$work/empty/Tessary"
card_file=$work/drive/Tessary/Quillbox.fil

# Address cards in mixed case, with accented names (bytes from 128 up), some
# marked, every field padded with spaces.
python3 "$(dirname "$0")/address_cards.py" "$card_file" "$cards"
csv=$work/cards.csv
QUILLBOX_DRIVE=$work/drive "$bin" export >"$csv"
nfd=$work/nfd.csv
python3 -c 'import sys, unicodedata
with open(sys.argv[1], encoding="utf-8", newline="") as i, open(sys.argv[2], "w", encoding="utf-8", newline="") as o:
    for line in i: o.write(unicodedata.normalize("NFD", line))' "$csv" "$nfd"
huge=$work/huge.csv
python3 -c 'import sys
with open(sys.argv[1], "w") as o:
    o.write("heading,notes,line1\n")
    block = "x" * (1 << 20)
    o.write("Anna,")
    for _ in range(256): o.write(block)
    o.write(",")
    for _ in range(256): o.write(block)
    o.write("\n")' "$huge"

. "$(dirname "$0")/timing.sh"

# The card file has no line ends, so grep would hold it whole as one line:
# it gets the same cards one a line.
lines=$work/lines.txt
python3 - "$card_file" "$lines" <<'PY'
import sys
with open(sys.argv[1], "rb") as cards, open(sys.argv[2], "wb") as lines:
    while record := cards.read(256):
        lines.write(record + b"\n")
PY

export_ms=() output_ms=() iconv_ms=() import_ms=() nfd_ms=() find_ms=() grep_ms=() check_ms=()
export_rss=0 import_rss=0 find_rss=0 check_rss=0 huge_rss=0
needle=kowalski
for ((i = 1; i <= runs; i++)); do
  timed sh -c 'iconv -f CP437 -t UTF-8 "$1" >"$2"' sh "$card_file" "$work/iconv.out"
  iconv_ms+=("$ms")
  # To a file as iconv writes one; --output also syncs it before the rename.
  timed sh -c 'QUILLBOX_DRIVE="$1" "$2" export >"$3"' sh "$work/drive" "$bin" "$work/export.csv"
  export_ms+=("$ms"); peak export_rss
  timed env QUILLBOX_DRIVE="$work/drive" "$bin" export --output "$work/output.csv"
  output_ms+=("$ms"); peak export_rss

  rm -f "$work/empty/Tessary/Quillbox.fil"
  timed env QUILLBOX_DRIVE="$work/empty" "$bin" import -q "$nfd"
  nfd_ms+=("$ms"); peak import_rss
  rm -f "$work/empty/Tessary/Quillbox.fil"
  timed env QUILLBOX_DRIVE="$work/empty" "$bin" import -q --truncate \
    --columns heading=heading,line1=line1 "$huge"
  peak huge_rss
  # Last, so that the card file it leaves is compared below.
  rm -f "$work/empty/Tessary/Quillbox.fil"
  timed env QUILLBOX_DRIVE="$work/empty" "$bin" import -q "$csv"
  import_ms+=("$ms"); peak import_rss

  # Status 1 from grep or find (nothing matched) is no failure here.
  timed sh -c 'LC_ALL=C grep -c -i "$1" "$2" >"$3" || [ $? -eq 1 ]' sh "$needle" "$lines" "$work/grep.out"
  grep_ms+=("$ms")
  timed sh -c 'QUILLBOX_DRIVE="$1" "$2" find "$3" >"$4" || [ $? -eq 1 ]' sh "$work/drive" "$bin" "$needle" "$work/find.out"
  find_ms+=("$ms"); peak find_rss

  timed env QUILLBOX_DRIVE="$work/drive" "$bin" check >/dev/null
  check_ms+=("$ms"); peak check_rss
done

cmp -s "$csv" "$work/output.csv" || { echo "export --output differs"; exit 1; }
cmp -s "$card_file" "$work/empty/Tessary/Quillbox.fil" ||
  { echo "export | import did not give the card file back"; exit 1; }
matches=$(QUILLBOX_DRIVE=$work/drive "$bin" find "$needle" | wc -l)

echo "cards: $cards, $(($(stat -c %s "$card_file") / 1048576)) MB; CSV $(($(stat -c %s "$csv") / 1048576)) MB; $runs runs each"
e=$(median "${export_ms[@]}") v=$(median "${iconv_ms[@]}") m=$(median "${import_ms[@]}")
f=$(median "${find_ms[@]}") g=$(median "${grep_ms[@]}") c=$(median "${check_ms[@]}")
echo "iconv -f CP437 -t UTF-8: ${iconv_ms[*]} ms, median $v"
echo "export to CSV:           ${export_ms[*]} ms, median $e, ratio $(ratio "$e" "$v") (target <= 1.5), peak $(mb $export_rss)"
echo "export --output FILE:    ${output_ms[*]} ms, median $(median "${output_ms[@]}") (written, synced, renamed)"
n=$(median "${nfd_ms[@]}")
echo "import of that CSV:      ${import_ms[*]} ms, median $m, ratio $(ratio "$m" "$v") (target <= 3), peak $(mb $import_rss)"
echo "import of it in NFD:     ${nfd_ms[*]} ms, median $n, ratio $(ratio "$n" "$v") (target <= 5)"
echo "import of 512 MB fields: peak $(mb $huge_rss) (target < 32 MB)"
echo "grep -c -i $needle:      ${grep_ms[*]} ms, median $g"
echo "find $needle:            ${find_ms[*]} ms, median $f, ratio $(ratio "$f" "$g") (target <= 1.5), peak $(mb $find_rss), $matches cards"
echo "check:                   ${check_ms[*]} ms, median $c, peak $(mb $check_rss)"
