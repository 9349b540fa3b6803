#!/usr/bin/env bash
# Pack against a plain copy: "P" on a card file of 1,000,000 cards (every
# tenth marked), timed side by side with cp of the same file and a sync of
# the copy. Prints the medians, their ratio (target: at most 1.5) and the
# pack's peak memory (target: under 16 MB, whatever the number of cards).
# Usage: bench/pack_bench.sh [path/to/quillbox] [runs]
set -euo pipefail
bin=$(realpath "${1:-build/default/src/quillbox}")
runs=${2:-5}
cards=1000000
[ -x /usr/bin/time ] || { echo "needs GNU time (apt-get install time)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/drive/Tessary"
master=$work/master.fil
card_file=$work/drive/Tessary/Quillbox.fil
copy=$work/copy.fil

# The same bytes every time; the digest is that of the records a pack keeps.
expected=$(python3 - "$master" "$cards" <<'PY'
import hashlib, sys
path, cards = sys.argv[1], int(sys.argv[2])
kept = hashlib.sha256()
with open(path, "wb") as f:
    for i in range(1, cards + 1):
        mark = b"X" if i % 10 == 3 else b" "
        record = (f"Card {i:07d}".ljust(50).encode() + mark + b"C0001" +
                  f"line one of {i}".ljust(50).encode() + b"two".ljust(50) +
                  b"three".ljust(50) + b"four".ljust(50))
        f.write(record)
        if mark != b"X":
            kept.update(record)
print(kept.hexdigest())
PY
)

now_ms() { echo $(($(date +%s%N) / 1000000)); }
max_rss_kb() { awk -F': ' '/Maximum resident set size/ {print $2}' "$1"; }
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

pack_ms=() copy_ms=() pack_rss=() copy_rss=()
for ((i = 1; i <= runs; i++)); do
  # The pack rewrites the card file, so each run starts from the same copy.
  cp "$master" "$card_file"
  sync
  t0=$(now_ms)
  printf 'PQ' | /usr/bin/time -v -o "$work/pack.time" \
    env QUILLBOX_DRIVE="$work/drive" "$bin" >/dev/null
  t1=$(now_ms)
  pack_ms+=($((t1 - t0)))
  pack_rss+=("$(max_rss_kb "$work/pack.time")")
  if ((i == 1)); then
    got=$(sha256sum "$card_file" | cut -d' ' -f1)
    [ "$got" = "$expected" ] || { echo "pack result is wrong"; exit 1; }
  fi

  rm -f "$copy"
  sync
  t0=$(now_ms)
  /usr/bin/time -v -o "$work/copy.time" \
    sh -c 'cp "$1" "$2" && sync "$2"' sh "$master" "$copy"
  t1=$(now_ms)
  copy_ms+=($((t1 - t0)))
  copy_rss+=("$(max_rss_kb "$work/copy.time")")
done

pack_median=$(median "${pack_ms[@]}")
copy_median=$(median "${copy_ms[@]}")
pack_peak=$(printf '%s\n' "${pack_rss[@]}" | sort -n | tail -1)
copy_peak=$(printf '%s\n' "${copy_rss[@]}" | sort -n | tail -1)
echo "cards: $cards ($((cards / 10)) marked), $((cards * 256 / 1048576)) MB, $runs runs each"
echo "pack runs (ms):       ${pack_ms[*]}"
echo "cp + sync runs (ms):  ${copy_ms[*]}"
awk -v p="$pack_median" -v c="$copy_median" 'BEGIN {
  printf "median: pack %d ms, cp + sync %d ms, ratio %.2f (target <= 1.5)\n", p, c, p / c }'
awk -v p="$pack_peak" -v c="$copy_peak" 'BEGIN {
  printf "peak memory: pack %.1f MB (target < 16 MB), cp + sync %.1f MB\n", p / 1024, c / 1024 }'
