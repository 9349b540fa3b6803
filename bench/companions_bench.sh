#!/usr/bin/env bash
# The commands beside the browser on 1,000,000 cards, each side by side and
# in turn with plain tools over the same bytes in one run:
#   export to CSV       against iconv -f CP437 -t UTF-8 of the card file, both
#                       to a file (target: at most 1.5x)
#   import of that CSV  into an empty card file, against iconv -f UTF-8 -t
#                       CP437 of the same CSV (target: at most 3x)
#   import of it in NFD (every accent a combining mark, as some phones write
#                       it), against iconv of the NFD text to CP437//TRANSLIT
#                       (target: at most 5x)
#   find TEXT           against LC_ALL=C grep -c -i TEXT and grep -i TEXT over
#                       the cards as lines, one card a line, all to a file
#                       (target: at most 1.5x grep -c -i)
#   check               (time only)
# and beside them the tools a user would reach for instead: sqlite3
# (.import of the CSV into a new database, the table written out as CSV, a
# LIKE on every column) and mlr (the CSV read into JSON records, those
# written out as CSV, mlr grep -i). All of it on every processor this
# process may use, then under taskset -c 0 and taskset -c 0,1. Prints the
# medians, the medians of the ratios run by run, and the peak memory of
# export, find and check (target: under 16 MB each) and of import (under 32
# MB), also of a file whose one row holds a 256 MB field in a column it
# ignores and another in one it cuts (--truncate).
# With BESIDE=no in the environment, sqlite3 and mlr are left out (they take
# minutes at 10,000,000 cards).
# Usage: bench/companions_bench.sh [path/to/quillbox] [runs] [cards]
set -euo pipefail
beside=${BESIDE:-yes}
if [ "$beside" = yes ]; then
  for tool in sqlite3 mlr; do
    command -v "$tool" >/dev/null ||
      { echo "needs $tool (scripts/deps.sh --bench)"; exit 1; }
  done
fi
. "$(dirname "$0")/timing.sh"
bench_start "$@"
mkdir -p "$work/empty/Tessary"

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


# The card file has no line ends, so grep would hold it whole as one line:
# it gets the same cards one a line.
lines=$work/lines.txt
python3 - "$card_file" "$lines" <<'PY'
import sys
with open(sys.argv[1], "rb") as cards, open(sys.argv[2], "wb") as lines:
    while record := cards.read(256):
        lines.write(record + b"\n")
PY

needle=kowalski
# The tools beside: the cards as a database table and as JSON records.
db=$work/cards.db
json=$work/cards.json
if [ "$beside" = yes ]; then
  sqlite3 "$db" ".import --csv $csv cards"
  mlr --icsv --ojson cat "$csv" >"$json"
fi
like="heading LIKE '%$needle%' OR line1 LIKE '%$needle%' OR line2 LIKE '%$needle%' OR line3 LIKE '%$needle%' OR line4 LIKE '%$needle%' OR code LIKE '%$needle%'"

# Runs a command pinned as this round is, under GNU time, with as much
# memory just freed as the largest file it may write; sets ms, rss_kb. It
# starts with no output of an earlier command left in $out to be freed,
# nothing left for the disk to write back (only its own writing is timed)
# and the files in $inputs read into the cache after that wait.
out=$work/out
fresh_bytes=$(( $(stat -c %s "$lines") * 5 / 4 ))
inputs=()
run() {
  rm -rf "$out"
  mkdir "$out"
  sync
  [ ${#inputs[@]} -eq 0 ] || warm "${inputs[@]}"
  fresh_memory "$fresh_bytes"
  timed "${pin[@]}" "$@"
}
# Keeps the ratio of the last two runs, $ms against the one in $2, in $1.
per_pair() { local -n list=$1; list+=("$(ratio "$2" "$3")"); }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for cpus in all 0 0,1; do
pin=()
[ "$cpus" = all ] || pin=(taskset -c "$cpus")
export_ms=() output_ms=() iconv_ms=() import_ms=() nfd_ms=() find_ms=() grep_ms=() check_ms=()
in_iconv_ms=() nfd_iconv_ms=() grep_i_ms=()
sq_import_ms=() sq_export_ms=() sq_find_ms=() mlr_import_ms=() mlr_export_ms=() mlr_find_ms=()
export_pairs=() import_pairs=() nfd_pairs=() find_pairs=()
export_rss=0 import_rss=0 find_rss=0 check_rss=0 huge_rss=0 mlr_rss=0 sq_rss=0
for ((i = 1; i <= runs; i++)); do
  inputs=("$card_file")
  run sh -c 'iconv -f CP437 -t UTF-8 "$1" >"$2"' sh "$card_file" "$out/iconv.out"
  iconv_ms+=("$ms") v1=$ms
  # To a file as iconv writes one; --output also syncs it before the rename.
  run sh -c 'QUILLBOX_DRIVE="$1" exec "$2" export >"$3"' sh "$work/drive" "$bin" "$out/export.csv"
  export_ms+=("$ms"); peak export_rss; per_pair export_pairs "$ms" "$v1"
  run env QUILLBOX_DRIVE="$work/drive" "$bin" export --output "$out/output.csv"
  output_ms+=("$ms"); peak export_rss
  cmp -s "$csv" "$out/output.csv" || { echo "export --output differs"; exit 1; }

  # Combining marks have no code of their own: iconv drops them.
  inputs=("$nfd")
  run sh -c 'iconv -f UTF-8 -t CP437//TRANSLIT "$1" >"$2"' sh "$nfd" "$out/iconv.out"
  nfd_iconv_ms+=("$ms") v2=$ms
  rm -f "$work/empty/Tessary/Quillbox.fil"
  run env QUILLBOX_DRIVE="$work/empty" "$bin" import -q "$nfd"
  nfd_ms+=("$ms"); peak import_rss; per_pair nfd_pairs "$ms" "$v2"
  rm -f "$work/empty/Tessary/Quillbox.fil"
  run env QUILLBOX_DRIVE="$work/empty" "$bin" import -q --truncate \
    --columns heading=heading,line1=line1 "$huge"
  peak huge_rss
  # Last, so that the card file it leaves is compared below.
  inputs=("$csv")
  run sh -c 'iconv -f UTF-8 -t CP437 "$1" >"$2"' sh "$csv" "$out/iconv.out"
  in_iconv_ms+=("$ms") v3=$ms
  rm -f "$work/empty/Tessary/Quillbox.fil"
  run env QUILLBOX_DRIVE="$work/empty" "$bin" import -q "$csv"
  import_ms+=("$ms"); peak import_rss; per_pair import_pairs "$ms" "$v3"

  # Status 1 from grep or find (nothing matched) is no failure here.
  inputs=("$lines" "$card_file")
  run sh -c 'LC_ALL=C grep -c -i "$1" "$2" >"$3" || [ $? -eq 1 ]' sh "$needle" "$lines" "$out/grep.out"
  grep_ms+=("$ms") g1=$ms
  run sh -c 'QUILLBOX_DRIVE="$1" "$2" find "$3" >"$4" || [ $? -eq 1 ]' sh "$work/drive" "$bin" "$needle" "$out/find.out"
  find_ms+=("$ms"); peak find_rss; per_pair find_pairs "$ms" "$g1"
  # -a: the cards' bytes from 128 up are no UTF-8, and grep would only say
  # that a binary file matches.
  run sh -c 'grep -a -i "$1" "$2" >"$3" || [ $? -eq 1 ]' sh "$needle" "$lines" "$out/grep.out"
  grep_i_ms+=("$ms")

  run env QUILLBOX_DRIVE="$work/drive" "$bin" check >/dev/null
  check_ms+=("$ms"); peak check_rss
done
# The tools beside in rounds of their own, after the program's: in the
# same rounds (mlr takes gigabytes), the program and iconv took up to twice
# as long in some rounds as in others.
for ((i = 1; i <= runs; i++)); do
  [ "$beside" = yes ] || break
  inputs=("$csv" "$db" "$json")
  run sqlite3 "$out/new.db" ".import --csv $csv cards"
  sq_import_ms+=("$ms"); peak sq_rss
  run sh -c 'sqlite3 -csv -header "$1" "SELECT * FROM cards" >"$2"' sh "$db" "$out/sq.csv"
  sq_export_ms+=("$ms"); peak sq_rss
  run sh -c 'sqlite3 "$1" "SELECT count(*) FROM cards WHERE $2" >"$3"' sh "$db" "$like" "$out/sq.out"
  sq_find_ms+=("$ms"); peak sq_rss
  run sh -c 'mlr --icsv --ojson cat "$1" >"$2"' sh "$csv" "$out/mlr.json"
  mlr_import_ms+=("$ms"); peak mlr_rss
  run sh -c 'mlr --ijson --ocsv cat "$1" >"$2"' sh "$json" "$out/mlr.csv"
  mlr_export_ms+=("$ms"); peak mlr_rss
  run sh -c 'mlr --icsv --ocsv grep -i "$1" "$2" >"$3"' sh "$needle" "$csv" "$out/mlr.out"
  mlr_find_ms+=("$ms"); peak mlr_rss
done

matches=$(QUILLBOX_DRIVE=$work/drive "$bin" find "$needle" | wc -l)
echo "-- on $cpus processors ($("${pin[@]}" nproc)); cards: $cards, $(($(stat -c %s "$card_file") / 1048576)) MB; CSV $(($(stat -c %s "$csv") / 1048576)) MB; $runs runs each"
e=$(median "${export_ms[@]}") v=$(median "${iconv_ms[@]}") m=$(median "${import_ms[@]}")
f=$(median "${find_ms[@]}") g=$(median "${grep_ms[@]}") c=$(median "${check_ms[@]}")
vi=$(median "${in_iconv_ms[@]}") vn=$(median "${nfd_iconv_ms[@]}") gi=$(median "${grep_i_ms[@]}")
echo "iconv -f CP437 -t UTF-8 of the cards: ${iconv_ms[*]} ms, median $v"
echo "export to CSV:           ${export_ms[*]} ms, median $e, ratio $(ratio "$e" "$v"), pairs $(median "${export_pairs[@]}") (target <= 1.5), peak $(mb $export_rss)"
echo "export --output FILE:    ${output_ms[*]} ms, median $(median "${output_ms[@]}") (written, synced, renamed)"
n=$(median "${nfd_ms[@]}")
echo "iconv -f UTF-8 -t CP437 of the CSV:   ${in_iconv_ms[*]} ms, median $vi; of it in NFD: median $vn"
echo "import of that CSV:      ${import_ms[*]} ms, median $m, ratio $(ratio "$m" "$vi"), pairs $(median "${import_pairs[@]}") (target <= 3), peak $(mb $import_rss)"
echo "import of it in NFD:     ${nfd_ms[*]} ms, median $n, ratio $(ratio "$n" "$vn"), pairs $(median "${nfd_pairs[@]}") (target <= 5)"
echo "import of 512 MB fields: peak $(mb $huge_rss) (target < 32 MB)"
echo "grep -c -i $needle:      ${grep_ms[*]} ms, median $g; grep -i: median $gi"
echo "find $needle:            ${find_ms[*]} ms, median $f, ratio $(ratio "$f" "$g"), pairs $(median "${find_pairs[@]}") (target <= 1.5), against grep -i $(ratio "$f" "$gi"), peak $(mb $find_rss), $matches cards"
echo "check:                   ${check_ms[*]} ms, median $c, peak $(mb $check_rss)"
if [ "$beside" = yes ]; then
si=$(median "${sq_import_ms[@]}") se=$(median "${sq_export_ms[@]}") sf=$(median "${sq_find_ms[@]}")
mi=$(median "${mlr_import_ms[@]}") me=$(median "${mlr_export_ms[@]}") mf=$(median "${mlr_find_ms[@]}")
echo "sqlite3: .import $si ms, CSV out $se ms, LIKE $sf ms, peak $(mb $sq_rss); quillbox/sqlite3: import $(ratio "$m" "$si"), export $(ratio "$e" "$se"), find $(ratio "$f" "$sf")"
echo "mlr:     CSV to JSON $mi ms, JSON to CSV $me ms, grep -i $mf ms, peak $(mb $mlr_rss); quillbox/mlr: import $(ratio "$m" "$mi"), export $(ratio "$e" "$me"), find $(ratio "$f" "$mf")"
fi
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

cmp -s "$card_file" "$work/empty/Tessary/Quillbox.fil" ||
  { echo "export | import did not give the card file back"; exit 1; }
