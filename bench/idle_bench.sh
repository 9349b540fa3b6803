#!/usr/bin/env bash
# Idle cost and paging cost of the browser in a real terminal (tmux).
# Prints the CPU share of one core while the program waits for a key (target:
# under 1%), and the CPU time one "=" costs on a card file of 100,000 cards.
# Usage: bench/idle_bench.sh [path/to/quillbox]
set -euo pipefail
bin=$(realpath "${1:-build/default/src/quillbox}")
command -v tmux >/dev/null || { echo "needs tmux (apt-get install tmux)"; exit 1; }
work=$(mktemp -d)
socket="quillbox-bench-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/Tessary"
python3 - "$work/Tessary/Quillbox.fil" <<'PY'
import sys
with open(sys.argv[1], "wb") as f:
    for i in range(1, 100001):
        heading = f"Card {i:06d}".ljust(50).encode()
        f.write(heading + b" " + b"C0001" + (b"line".ljust(50)) * 4)
PY
tck=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

tmux -L "$socket" new-session -d -x 80 -y 25 \
  "exec env QUILLBOX_DRIVE=$work TERM=xterm-256color $bin"
sleep 1
pid=$(tmux -L "$socket" list-panes -F '#{pane_pid}')
idle_seconds=6
t0=$(cpu_ticks "$pid")
sleep "$idle_seconds"
t1=$(cpu_ticks "$pid")
awk -v d=$((t1 - t0)) -v hz="$tck" -v s="$idle_seconds" \
  'BEGIN { printf "idle: %.3f%% of one core over %d s (target < 1%%)\n", 100 * d / hz / s, s }'

presses=2000
t0=$(cpu_ticks "$pid")
for ((i = 0; i < presses / 100; i++)); do
  tmux -L "$socket" send-keys -t 0 -l "$(printf '=%.0s' $(seq 100))"
done
# Wait until the program has caught up: its CPU time stops growing.
prev=-1
while :; do
  sleep 0.5
  now=$(cpu_ticks "$pid")
  [ "$now" = "$prev" ] && break
  prev=$now
done
t1=$now
awk -v d=$((t1 - t0)) -v hz="$tck" -v n=$presses \
  'BEGIN { printf "paging: %.1f us of CPU per \"=\" on 100,000 cards (%d presses)\n", 1e6 * d / hz / n, n }'
tmux -L "$socket" send-keys -t 0 q
