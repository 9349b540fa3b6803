#!/usr/bin/env bash
# Sorting cards: quillbox's "S" against GNU sort on the same cards as
# 256-character lines (writing with -o, unsynced, where quillbox's copy is
# synced), several runs of each, side by side and in turn in one run, on
# all the processors this process may use, then under taskset -c 0 and
# taskset -c 0,1:
#   GNU sort with --parallel the smaller of 8 and the processors there (as
#   many threads as quillbox uses), and on all of them at full width.
# Prints the medians, the median of the ratios run by run, the peak of each
# program's own anonymous memory (RssAnon: the pages of the card file that
# quillbox maps are the page cache's, not its own), and checks that both
# give the same order. Targets: at most 0.4 times GNU sort with 8 threads,
# at most 0.5 times on one processor, at most 112 bytes of memory a card.
# Usage: bench/sort_bench.sh [path/to/quillbox] [runs] [cards]
set -euo pipefail
bin=$(realpath "${1:-build/default/src/quillbox}")
runs=${2:-5}
cards=${3:-1000000}
command -v python3 >/dev/null || { echo "needs python3"; exit 1; }
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/Tessary"
printf S >"$work/keys"

# The same cards twice: as a card file, and as lines for GNU sort. No byte
# of a card is a line end, NUL or "|", so the lines hold exactly the cards.
python3 - "$work/cards.fil" "$work/lines.txt" "$cards" <<'PY'
import sys

cards_path, lines_path, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
state = 12345
def rnd(n):
    global state
    state = (state * 1103515245 + 12345) % 2147483648
    return (state >> 16) % n

surnames = """smith jones taylor brown williams wilson johnson davies robinson
wright thompson evans walker white roberts green hall wood jackson clarke miller
muller garcia martinez lopez gonzalez rossi russo ferrari esposito bianchi romano
colombo ricci marino greco bruno gallo conti deluca mancini costa giordano rizzo
lombardi moretti schmidt schneider fischer weber meyer wagner becker schulz
hoffmann koch richter klein wolf schroeder neumann schwarz zimmermann braun
hartmann lange schmitt werner krause meier lehmann schulze maier kohler herrmann
walter mayer huber kaiser fuchs peters lang scholz moller weiss jung hahn
schubert vogel friedrich keller gunther frank berger winkler roth beck lorenz
baumann franke albrecht schuster simon ludwig bohm winter kraus martin""".split()
first = """anna john mary peter paul james susan karen lisa mark david michael
sarah laura emma olivia noah liam ava mia lucas ella hans fritz greta marie
pierre jean luc sofia marco giulia""".split()
topics = ["Invoice", "invoice", "INVOICE", "Meeting notes", "meeting",
          "Recipe:", "recipe", "Book", "book list", "Phone", "Address", "TODO",
          "todo", "Birthday", "Car service", "Garden"]
# Code page 437 letters and signs from 128 up, and the two highest codes.
high = [b"\x81ber", b"\x82cole", b"\x8eltere", b"\x9aber", b"\x90tude",
        b"\xa4and\xa4", b"\xe1eta", b"\xfeend", b"\xfflast", b"\x80\x80"]

def cased(word):
    r = rnd(10)
    return word.upper() if r == 0 else word if r < 3 else word.capitalize()

def heading():
    r = rnd(100)
    if r < 60:
        h = cased(surnames[rnd(len(surnames))]) + ", " + cased(first[rnd(len(first))])
    elif r < 80:
        h = topics[rnd(len(topics))] + " " + str(rnd(500))
    elif r < 88:
        h = str(rnd(10000)) + " " + cased(surnames[rnd(len(surnames))])
    elif r < 93:
        return high[rnd(len(high))] + b" " + cased(first[rnd(len(first))]).encode()
    elif r < 96:
        h = ""
    else:
        h = (cased(surnames[rnd(len(surnames))]) + " " +
             cased(surnames[rnd(len(surnames))]) + " and family, " + str(rnd(99)))
    if rnd(50) == 0:
        h = " " + h
    if rnd(500) == 0:
        h = "\x01" + h
    return h.encode()

def field(text, width):
    return text[:width].ljust(width, b" ")

with open(cards_path, "wb") as cards_file, open(lines_path, "wb") as lines_file:
    for i in range(1, count + 1):
        record = (field(heading(), 50) + (b"X" if rnd(10) == 0 else b" ") +
                  field(b"C%d" % rnd(1000), 5) + field(b"record %d" % i, 50) +
                  field(b"line two %d" % rnd(100000), 50) + field(b"", 50) +
                  field(b"end", 50))
        cards_file.write(record)
        lines_file.write(record + b"\n")
PY
size_mb=$(( $(stat -c %s "$work/cards.fil") / 1000000 ))

# Runs a command, appending its wall time in ms to $1.times and the peak of
# its own anonymous memory in kB to $1.memory, and its wall time to $1.last.
measure() {
  local name=$1
  shift
  python3 "$here/anon_peak.py" "$work/$name.one" "$@"
  read -r ms kb <"$work/$name.one"
  echo "$ms" >>"$work/$name.times"
  echo "$kb" >>"$work/$name.memory"
  echo "$ms" >"$work/$name.last"
}
# Reads files whole, so that the timed command that follows finds them in
# the page cache: this machine may page out file pages left idle for a
# minute.
warm() { cat "$@" >/dev/null; }
# Frees as much memory as the sort that follows may take, output and all,
# just before it starts (see fresh_memory.py), so that both sorts start
# alike.
fresh_memory() { python3 "$here/fresh_memory.py" $(( 2 * $(stat -c %s "$work/lines.txt") )); }
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
show() {
  printf '%-34s median %6.3f s   runs:' "$1" "$(median "$work/$2.times" | awk '{ print $1 / 1e3 }')"
  awk '{ printf " %.3f", $1 / 1e3 }' "$work/$2.times"
  printf '   peak %4d MB\n' "$(( $(median "$work/$2.memory") / 1024 ))"
}
# The ratio of two runs side by side, kept for the median of the pairs.
pair() { awk -v a="$(cat "$work/$2.last")" -v b="$(cat "$work/$3.last")" 'BEGIN { print a / b }' >>"$work/$1.pairs"; }

gnu_sort() {
  local name=$1 parallel=$2
  shift 2
  rm -f "$work/gnu.txt"
  sync
  warm "$work/lines.txt"
  fresh_memory
  measure "$name" "$@" env LC_ALL=C sort --parallel="$parallel" -s -f -t '|' \
    -k1.1,1.50 -o "$work/gnu.txt" "$work/lines.txt"
}
quillbox_sort() {
  local name=$1
  shift
  # The sort replaces the card file: a fresh copy each run, on disk before
  # the clock starts, as a card file long in use would be.
  cp "$work/cards.fil" "$work/Tessary/Quillbox.fil"
  sync
  fresh_memory
  measure "$name" "$@" env QUILLBOX_DRIVE="$work" "$bin" <"$work/keys" >/dev/null
  # The replaced card file is freed after the end, by a process of the
  # program's own: the next timed command does not share the machine with it.
  while pgrep -f -x -- "$bin" >/dev/null; do sleep 0.01; done
}

ratio() {
  awk -v q="$(median "$work/$2")" -v g="$(median "$work/$3")" -v t="$1" \
    'BEGIN { printf "%-58s %.2f\n", t, q / g }'
}
pairs() {
  printf '%-58s %.2f\n' "$1" "$(median "$work/$2.pairs")"
}

echo "$cards cards ($size_mb MB), $runs runs each; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for cpus in all 0 0,1; do
  pin=()
  [ "$cpus" = all ] || pin=(taskset -c "$cpus")
  # nproc counts the processors this process may use, as quillbox does.
  n=$("${pin[@]}" nproc)
  threads=$((n < 8 ? n : 8))
  rm -f "$work"/*.times "$work"/*.memory "$work"/*.pairs
  for ((i = 0; i < runs; i++)); do
    quillbox_sort quillbox "${pin[@]}"
    gnu_sort gnu "$threads" "${pin[@]}"
    pair same quillbox gnu
    if [ "$cpus" = all ]; then
      gnu_sort gnu_full "$n"
      pair full quillbox gnu_full
    fi
  done
  echo "-- on $cpus processors ($n): quillbox and GNU sort with $threads threads"
  show 'quillbox "S"' quillbox
  show "GNU sort, $threads threads" gnu
  [ "$cpus" = all ] && show "GNU sort, $n threads" gnu_full
  ratio "time / GNU sort, $threads threads, medians:" quillbox.times gnu.times
  pairs "time / GNU sort, $threads threads, median of the pairs:" same
  if [ "$cpus" = all ]; then
    pairs "time / GNU sort, $n threads, median of the pairs:" full
  fi
  awk -v kb="$(median "$work/quillbox.memory")" -v n="$cards" \
    'BEGIN { printf "%-58s %.0f\n", "quillbox memory, bytes a card (target <= 112):", kb * 1024 / n }'
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$work/Tessary/Quillbox.fil" "$work/quillbox.txt" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
with open(sys.argv[2], "wb") as out:
    for at in range(0, len(data), 256):
        out.write(data[at:at + 256] + b"\n")
PY
same=no
cmp -s "$work/quillbox.txt" "$work/gnu.txt" && same=yes
echo "same order as GNU sort: $same"
[ "$same" = yes ]
