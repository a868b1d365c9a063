#!/usr/bin/env python3
"""A pseudo-terminal standing in for the USB lighting interface. Prints the terminal's path on the
first line of stdout, then copies every byte the program writes to it onto stdout. Holds the other
end open itself so the program can open, close and reopen the terminal. Ends on SIGTERM."""
import os
import pty
import signal
import sys
import tty

signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
master, slave = pty.openpty()
tty.setraw(master)
print(os.ttyname(slave), flush=True)
out = sys.stdout.buffer
while True:
    try:
        data = os.read(master, 4096)
    except OSError:
        continue
    out.write(data)
    out.flush()
