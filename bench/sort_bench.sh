#!/usr/bin/env bash
# Sorting cards: quillbox's "S" against GNU sort on the same cards as
# 256-character lines (writing with -o, unsynced, where quillbox's copy is
# synced), several runs of each, side by side in one run:
#   GNU sort with as many threads as quillbox uses (one a processor it may
#   use, at most eight), and with one a processor (full width);
#   both under taskset -c 0, on one processor.
# Prints the medians and their ratios, both peak memories, and checks that
# both give the same order. Targets: at most 0.4 times GNU sort at the same
# thread count and at full width, at most 0.5 times on one processor, and at
# most 0.35 times its peak memory.
# Usage: bench/sort_bench.sh [path/to/quillbox] [runs] [cards]
set -euo pipefail
bin=$(realpath "${1:-build/default/src/quillbox}")
runs=${2:-5}
cards=${3:-1000000}
command -v python3 >/dev/null || { echo "needs python3"; exit 1; }
if [ ! -x /usr/bin/time ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get install -y -qq time >/dev/null
fi
# nproc counts the processors this process may use, as quillbox does.
full=$(nproc)
threads=$((full < 8 ? full : 8))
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

# Runs a command, appending its wall time in seconds to $1.times and its
# peak resident memory in kB to $1.memory.
measure() {
  local name=$1
  shift
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$work/$name.rss" "$@"
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 ))" >>"$work/$name.times"
  cat "$work/$name.rss" >>"$work/$name.memory"
}
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
show() {
  printf '%-28s median %6.3f s   runs:' "$1" "$(median "$work/$2.times" | awk '{ print $1 / 1e6 }')"
  awk '{ printf " %.3f", $1 / 1e6 }' "$work/$2.times"
  printf '   peak %4d MB\n' "$(( $(median "$work/$2.memory") / 1024 ))"
}

gnu_sort() {
  local parallel=$1
  shift
  rm -f "$work/gnu.txt"
  sync
  measure "$@" env LC_ALL=C sort --parallel="$parallel" -s -f -t '|' \
    -k1.1,1.50 -o "$work/gnu.txt" "$work/lines.txt"
}
quillbox_sort() {
  # The sort replaces the card file: a fresh copy each run, on disk before
  # the clock starts, as a card file long in use would be.
  cp "$work/cards.fil" "$work/Tessary/Quillbox.fil"
  sync
  measure "$@" env QUILLBOX_DRIVE="$work" "$bin" <"$work/keys" >/dev/null
}

for ((i = 0; i < runs; i++)); do
  quillbox_sort quillbox
  gnu_sort "$threads" gnu
  gnu_sort "$full" gnu_full
  quillbox_sort quillbox_one taskset -c 0
  gnu_sort 1 gnu_one taskset -c 0
done

python3 - "$work/Tessary/Quillbox.fil" "$work/quillbox.txt" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
with open(sys.argv[2], "wb") as out:
    for at in range(0, len(data), 256):
        out.write(data[at:at + 256] + b"\n")
PY
same=no
cmp -s "$work/quillbox.txt" "$work/gnu.txt" && same=yes

echo "$cards cards ($size_mb MB), $runs runs each; quillbox and GNU sort with $threads threads, GNU sort at full width with $full"
show 'quillbox "S"' quillbox
show "GNU sort, $threads threads" gnu
show "GNU sort, $full threads" gnu_full
show 'quillbox "S", taskset -c 0' quillbox_one
show 'GNU sort, taskset -c 0' gnu_one
ratio() {
  awk -v q="$(median "$work/$2")" -v g="$(median "$work/$3")" -v t="$1" \
    'BEGIN { printf "%-44s %.2f\n", t, q / g }'
}
ratio "time / GNU sort, same threads (target <= 0.4):" quillbox.times gnu.times
ratio "time / GNU sort, full width (target <= 0.4):" quillbox.times gnu_full.times
ratio "time / GNU sort, taskset -c 0 (target <= 0.5):" quillbox_one.times gnu_one.times
ratio "peak memory / GNU sort, same threads (target <= 0.35):" quillbox.memory gnu.memory
ratio "peak memory / GNU sort, full width:" quillbox.memory gnu_full.memory
echo "same order as GNU sort: $same"
[ "$same" = yes ]
