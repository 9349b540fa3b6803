#!/usr/bin/env bash
# Pack against copies of the same bytes with and without the same
# durability: "P" on a card file (every tenth card marked) in a
# pseudo-terminal, timed side by side and in turn in one run with copies of
# the records the pack keeps (made once, beforehand):
#   cp + sync          cp of the kept records, then sync of the copy;
#   cp + fsync + rename + directory fsync, old file held open
#                      the same durability as the pack: the copy synced,
#                      renamed over an old file of the card file's size (on
#                      disk, as the card file is) that another process holds
#                      open, as the pack keeps the old card file open and
#                      lets go of it after the rename; the directory synced;
#   the same with a plain mv, the old file freed inside the rename.
# All of it on every processor this process may use, then under
# taskset -c 0 and taskset -c 0,1. The pack is timed from the key P to the
# packed file's first card on the screen; the end of the program after Q,
# which waits for the old file's release where it is not over yet, is
# timed apart. Each timed command starts with its inputs in the page cache
# and memory just freed (see fresh_memory.py). Prints the medians, the
# medians of the ratios run by run (targets: at most 1.0 against the same
# durability, at most 1.15 against cp + sync) and the pack's peak memory.
# Usage: bench/pack_bench.sh [path/to/quillbox] [runs] [cards]
set -euo pipefail
. "$(dirname "$0")/timing.sh"
bench_start "$@"
mkdir -p "$work/other"
master=$work/master.fil
copy=$work/copy.fil
old=$work/other/old.fil
kept=$work/kept.fil

# The same bytes every time; the digest is that of the records a pack keeps.
expected=$(python3 - "$master" "$cards" "$kept" <<'PY'
import hashlib, sys
path, cards = sys.argv[1], int(sys.argv[2])
kept_file = open(sys.argv[3], "wb")
kept = hashlib.sha256()
tail = b"C0001" + b"two".ljust(50) + b"three".ljust(50) + b"four".ljust(50)
with open(path, "wb") as f:
    block = []
    for i in range(1, cards + 1):
        mark = b"X" if i % 10 == 3 else b" "
        record = (b"Card %07d" % i).ljust(50) + mark + tail[:5] + (
            b"line one of %d" % i).ljust(50) + tail[5:]
        block.append(record)
        if mark != b"X":
            kept.update(record)
            kept_file.write(record)
        if len(block) == 65536:
            f.write(b"".join(block))
            block = []
    f.write(b"".join(block))
print(kept.hexdigest())
PY
)

# Each timed command starts with this much memory just freed: more than
# the packed file takes in the page cache.
fresh_bytes=$(( $(stat -c %s "$master") * 5 / 4 ))

# Times P in a pseudo-terminal: to the first screen output after it (the
# pack writes nothing, so that is card 1 of the packed file), and from Q to
# the end of the program. Prints both in ms (the end to a tenth) and the peak
# memory in kB.
pty_pack() {
  python3 - "$bin" "$work/drive" "$work/pack.rss" "$bench_dir/fresh_memory.py" "$fresh_bytes" <<'PY'
import os, pty, select, subprocess, sys, time
binary, drive, rss, fresh_memory, fresh_bytes = sys.argv[1:6]
pid, fd = pty.fork()
if pid == 0:
    os.environ.update(QUILLBOX_DRIVE=drive, TERM="xterm-256color")
    pin = os.environ.get("PIN_CPUS")
    command = ["time", "-f", "%M", "-o", rss, binary]
    if pin:
        command = ["taskset", "-c", pin, "/usr/bin/time"] + command[1:]
        os.execv("/usr/bin/taskset", command)
    os.execv("/usr/bin/time", command)
def read_for(seconds):
    got = b""
    end = time.monotonic() + seconds
    while True:
        left = end - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            return got
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            return got
        if not chunk:
            return got
        got += chunk
# The first screen, then quiet.
screen = b""
while b" of " not in screen:
    screen += read_for(5)
while read_for(0.3):
    pass
subprocess.run([sys.executable, fresh_memory, fresh_bytes], check=True)
t0 = time.monotonic()
os.write(fd, b"P")
select.select([fd], [], [])
t1 = time.monotonic()
while read_for(0.05):
    pass
t_q = time.monotonic()
os.write(fd, b"Q")
while True:
    try:
        if not os.read(fd, 65536):
            break
    except OSError:
        break
os.waitpid(pid, 0)
t2 = time.monotonic()
# The end in tenths of a millisecond: it is over in one or two.
print(int((t1 - t0) * 1000), "%.1f" % ((t2 - t_q) * 1000))
PY
}

echo "cards: $cards ($((cards / 10)) marked), $((cards * 256 / 1000000)) MB, $runs runs each; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for cpus in all 0 0,1; do
  pin=()
  [ "$cpus" = all ] || pin=(taskset -c "$cpus")
  export PIN_CPUS=${cpus#all}
  card1_ms=() end_ms=() pack_rss=() copy_ms=() durable_ms=() mv_ms=()
  to_copy=() to_durable=() to_mv=()
  for ((i = 1; i <= runs; i++)); do
    # The pack rewrites the card file, so each run starts from the same copy.
    cp "$master" "$card_file"
    sync
    read -r card1 end < <(pty_pack)
    card1_ms+=("$card1") end_ms+=("$end")
    pack_rss+=("$(cat "$work/pack.rss")")
    if ((i == 1)); then
      got=$(sha256sum "$card_file" | cut -d' ' -f1)
      [ "$got" = "$expected" ] || { echo "pack result is wrong"; exit 1; }
    fi

    rm -f "$copy"
    sync
    warm "$kept"
    fresh_memory "$fresh_bytes"
    t0=$(now_ms)
    "${pin[@]}" sh -c 'cp "$1" "$2" && sync "$2"' sh "$kept" "$copy"
    t1=$(now_ms)
    copy_ms+=($((t1 - t0)))
    to_copy+=("$(ratio "$card1" $((t1 - t0)))")
    rm -f "$copy"

    # Held open by another process until the copy is in its place, as the
    # pack holds the old card file.
    cp "$master" "$old"
    sync
    sleep 1000 <"$old" &
    holder=$!
    warm "$kept"
    fresh_memory "$fresh_bytes"
    t0=$(now_ms)
    "${pin[@]}" sh -c 'cp "$1" "$2.new" && sync "$2.new" && mv -f "$2.new" "$2" && sync "${2%/*}"' \
      sh "$kept" "$old"
    t1=$(now_ms)
    kill "$holder"
    wait "$holder" 2>/dev/null || true
    durable_ms+=($((t1 - t0)))
    to_durable+=("$(ratio "$card1" $((t1 - t0)))")
    rm -f "$old"
    sync

    cp "$master" "$old"
    sync
    warm "$kept"
    fresh_memory "$fresh_bytes"
    t0=$(now_ms)
    "${pin[@]}" sh -c 'cp "$1" "$2.new" && sync "$2.new" && mv -f "$2.new" "$2" && sync "${2%/*}"' \
      sh "$kept" "$old"
    t1=$(now_ms)
    mv_ms+=($((t1 - t0)))
    to_mv+=("$(ratio "$card1" $((t1 - t0)))")
    rm -f "$old"
    sync
  done

  c1=$(median "${card1_ms[@]}") e=$(median "${end_ms[@]}")
  c=$(median "${copy_ms[@]}") d=$(median "${durable_ms[@]}") m=$(median "${mv_ms[@]}")
  peak=$(printf '%s\n' "${pack_rss[@]}" | sort -n | tail -1)
  echo "-- on $cpus processors ($("${pin[@]}" nproc))"
  echo "P to card 1 (ms):                     ${card1_ms[*]}, median $c1"
  echo "Q to the end (ms):                    ${end_ms[*]}, median $e"
  echo "cp + sync (ms):                       ${copy_ms[*]}, median $c"
  echo "same durability, old file held (ms):  ${durable_ms[*]}, median $d"
  echo "same durability, plain mv (ms):       ${mv_ms[*]}, median $m"
  echo "P to card 1 / same durability, old file held: medians $(ratio "$c1" "$d"), pairs $(median "${to_durable[@]}") (target <= 1.0)"
  echo "P to card 1 / same durability, plain mv:      medians $(ratio "$c1" "$m"), pairs $(median "${to_mv[@]}")"
  echo "P to card 1 / cp + sync:                      medians $(ratio "$c1" "$c"), pairs $(median "${to_copy[@]}") (target <= 1.15)"
  awk -v p="$peak" 'BEGIN { printf "peak memory: pack %.1f MB\n", p / 1024 }'
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
