#!/usr/bin/env python3
"""Runs a command and prints its wall time in ms and the peak of its own
anonymous resident memory (RssAnon) in kB: the pages of files it maps or
reads, which the page cache holds anyway, are left out. Polled every
millisecond, so a peak shorter than that can be missed.
Usage: anon_peak.py OUTPUT_FILE COMMAND [ARG...] (stdin and stdout are the
command's)."""
import os
import subprocess
import sys
import time

out_path, command = sys.argv[1], sys.argv[2:]
start = time.monotonic()
child = subprocess.Popen(command)
status_path = "/proc/%d/status" % child.pid
peak = 0
while child.poll() is None:
    try:
        with open(status_path) as status:
            for line in status:
                if line.startswith("RssAnon:"):
                    peak = max(peak, int(line.split()[1]))
                    break
    except (FileNotFoundError, ProcessLookupError, ValueError):
        pass
    time.sleep(0.001)
elapsed = int((time.monotonic() - start) * 1000)
with open(out_path, "w") as out:
    out.write("%d %d\n" % (elapsed, peak))
sys.exit(child.returncode)
