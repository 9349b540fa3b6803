# The benchmarks' start and timing, sourced by their scripts: their common
# arguments and scratch directory, wall-clock milliseconds and peak memory
# under GNU time (in $work/time), medians, ratios, sizes.

# The arguments [path/to/quillbox] [runs] [cards] as $bin, $runs and
# $cards; GNU time; and $work, removed at the end, holding a drive with a
# card directory whose card file is $card_file.
bench_start() {
  bin=$(realpath "${1:-build/default/src/quillbox}")
  runs=${2:-5}
  cards=${3:-1000000}
  [ -x /usr/bin/time ] || { echo "needs GNU time (apt-get install time)"; exit 1; }
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/drive/Tessary"
  card_file=$work/drive/Tessary/Quillbox.fil
}
# Reads files whole, so that the timed command that follows finds them in
# the page cache: this machine may page out file pages left idle for a
# minute, and a bench compares work on cached bytes.
warm() { cat "$@" >/dev/null; }
bench_dir=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
# Frees as much memory as the timed command that follows may take, just
# before it starts (see fresh_memory.py), so that every command and its
# baseline start alike.
fresh_memory() { python3 "$bench_dir/fresh_memory.py" "$1"; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
max_rss_kb() { awk -F': ' '/Maximum resident set size/ {print $2}' "$1"; }
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
# Runs a command under GNU time; sets ms and rss_kb.
timed() {
  local t0 t1
  t0=$(now_ms)
  /usr/bin/time -v -o "$work/time" "$@"
  t1=$(now_ms)
  ms=$((t1 - t0)) rss_kb=$(max_rss_kb "$work/time")
}
peak() { local -n p=$1; ((rss_kb > p)) && p=$rss_kb; return 0; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f MB", k / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
