#!/usr/bin/env bash
# Cards as vCard on 1,000,000 address cards, side by side in one run:
#   export as vCard     against export as CSV, both to a file (target: at most 2x)
#   import of that vCard into an empty card file, against
#                       iconv -f UTF-8 -t CP437 over it (target: at most 3x)
# and the peak memory of both, and of an import of one contact whose photo
# is larger than all of that (target: under 32 MB each).
# Usage: bench/vcard_bench.sh [path/to/quillbox] [runs] [cards] [photo MB]
set -euo pipefail
. "$(dirname "$0")/timing.sh"
bench_start "$@"
photo_mb=${4:-512}
mkdir -p "$work/empty/Tessary"
python3 "$(dirname "$0")/address_cards.py" "$card_file" "$cards"
vcf=$work/cards.vcf
QUILLBOX_DRIVE=$work/drive "$bin" export --format vcard >"$vcf"

# One contact, its photo folded base64 as address books write it.
photo=$work/photo.vcf
python3 - "$photo" "$photo_mb" <<'PY'
import sys
path, mb = sys.argv[1], int(sys.argv[2])
line = b" " + b"QUJD" * 18 + b"\r\n"
with open(path, "wb") as f:
    f.write(b"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Big Photo\r\n"
            b"PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQ\r\n")
    block = line * 10000
    for _ in range(mb * 1048576 // len(block)):
        f.write(block)
    f.write(b"TEL:+1 555 0100\r\nEND:VCARD\r\n")
PY

csv_ms=() vcard_ms=() iconv_ms=() import_ms=()
export_rss=0 import_rss=0 photo_rss=0
for ((i = 1; i <= runs; i++)); do
  timed sh -c 'QUILLBOX_DRIVE="$1" "$2" export >"$3"' sh "$work/drive" "$bin" "$work/out.csv"
  csv_ms+=("$ms")
  timed sh -c 'QUILLBOX_DRIVE="$1" "$2" export --format vcard >"$3"' sh "$work/drive" "$bin" "$work/out.vcf"
  vcard_ms+=("$ms"); peak export_rss
  timed sh -c 'iconv -f UTF-8 -t CP437 "$1" >"$2"' sh "$vcf" "$work/iconv.out"
  iconv_ms+=("$ms")
  rm -f "$work/empty/Tessary/Quillbox.fil"
  timed env QUILLBOX_DRIVE="$work/empty" "$bin" import -q "$vcf"
  import_ms+=("$ms"); peak import_rss
done
rm -f "$work/empty/Tessary/Quillbox.fil"
timed env QUILLBOX_DRIVE="$work/empty" "$bin" import -q "$photo"
photo_ms=$ms photo_rss=$rss_kb

# The mark stays behind; the rest comes back byte for byte.
python3 - "$card_file" "$work/unmarked" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[50::256] = b" " * (len(data) // 256)
open(sys.argv[2], "wb").write(data)
PY
rm -f "$work/empty/Tessary/Quillbox.fil"
QUILLBOX_DRIVE=$work/empty "$bin" import -q "$vcf"
cmp -s "$work/unmarked" "$work/empty/Tessary/Quillbox.fil" ||
  { echo "vCard export | import did not give the cards back"; exit 1; }

echo "cards: $cards; vCard $(($(stat -c %s "$vcf") / 1048576)) MB; photo contact $(($(stat -c %s "$photo") / 1048576)) MB; $runs runs each"
c=$(median "${csv_ms[@]}") e=$(median "${vcard_ms[@]}")
v=$(median "${iconv_ms[@]}") m=$(median "${import_ms[@]}")
echo "export to CSV:             ${csv_ms[*]} ms, median $c"
echo "export to vCard:           ${vcard_ms[*]} ms, median $e, ratio $(ratio "$e" "$c") (target <= 2), peak $(mb $export_rss)"
echo "iconv -f UTF-8 -t CP437:   ${iconv_ms[*]} ms, median $v"
echo "import of that vCard:      ${import_ms[*]} ms, median $m, ratio $(ratio "$m" "$v") (target <= 3), peak $(mb $import_rss)"
echo "import of the photo:       $photo_ms ms, peak $(mb $photo_rss) (target < 32 MB)"
