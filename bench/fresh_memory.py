#!/usr/bin/env python3
"""Touches BYTES of memory and lets it go, so that a timed command started
right after it finds that much memory just freed.

This virtual machine hands memory that has stayed free for a few seconds
back to its host, and memory taken after that costs several times as much
to touch for the first time: a pack writing 2.3 GB of page cache took 2.5
to 3.2 s of system time where it came after a pause, 1.1 s where it came
just after memory was freed. A bench that runs one command after a pause
and its baseline just after the first freed its memory would measure that,
not the commands. Takes at least 4 GB: with less, taken right before, a
new 256 MB file still took 55 to 720 ms to write into the page cache, a
run at random, against 52 to 84 ms after 4 GB (most likely the pages
just freed are not all the kernel hands out next). Takes no more than
leaves 512 MB free, so that nothing in the page cache is pushed out.
Usage: fresh_memory.py BYTES"""
import sys

with open("/proc/meminfo") as meminfo:
    free = next(int(line.split()[1]) * 1024 for line in meminfo
                if line.startswith("MemFree:"))
size = max(0, min(max(int(sys.argv[1]), 4 << 30), free - (512 << 20)))
# Repeating a byte writes every page of the new object; freeing it gives
# them back at once.
touched = b"\x01" * size
del touched
