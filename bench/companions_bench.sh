#!/usr/bin/env bash
# The commands beside the browser on 1,000,000 cards, each side by side with
# a plain tool over the same card file in one run:
#   export to CSV       against iconv -f CP437 -t UTF-8, both to a file
#                       (target: at most 1.5x)
#   import of that CSV  into an empty card file, against the same iconv
#                       (target: at most 3x)
#   find TEXT           against LC_ALL=C grep -c -i TEXT  (target: at most 1.5x)
#   check               (time only)
# and the peak memory of export, find and check (target: under 16 MB each).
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

. "$(dirname "$0")/timing.sh"

export_ms=() output_ms=() iconv_ms=() import_ms=() find_ms=() grep_ms=() check_ms=()
export_rss=0 import_rss=0 find_rss=0 check_rss=0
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
  timed env QUILLBOX_DRIVE="$work/empty" "$bin" import "$csv"
  import_ms+=("$ms"); peak import_rss

  # Status 1 from grep or find (nothing matched) is no failure here.
  timed sh -c 'LC_ALL=C grep -c -i "$1" "$2" >/dev/null || [ $? -eq 1 ]' sh "$needle" "$card_file"
  grep_ms+=("$ms")
  timed sh -c 'QUILLBOX_DRIVE="$1" "$2" find "$3" >/dev/null || [ $? -eq 1 ]' sh "$work/drive" "$bin" "$needle"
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
echo "import of that CSV:      ${import_ms[*]} ms, median $m, ratio $(ratio "$m" "$v") (target <= 3), peak $(mb $import_rss)"
echo "grep -c -i $needle:      ${grep_ms[*]} ms, median $g"
echo "find $needle:            ${find_ms[*]} ms, median $f, ratio $(ratio "$f" "$g") (target <= 1.5), peak $(mb $find_rss), $matches cards"
echo "check:                   ${check_ms[*]} ms, median $c, peak $(mb $check_rss)"
