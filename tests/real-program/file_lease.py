#!/usr/bin/env python3
"""Holds a write lease on each file named on the command line, standing in for a file server that
is slow to let the files go: another process's open of one of them waits until the lease ends.
Prints "held" once all are held; lets them go when its standard input closes. The kernel ends a
lease by itself after /proc/sys/fs/lease-break-time seconds (45 by default)."""
import fcntl
import os
import signal
import sys

# A lease holder is told of each waiting open by SIGIO, whose default action ends the process.
signal.signal(signal.SIGIO, signal.SIG_IGN)
held = []
for path in sys.argv[1:]:
    fd = os.open(path, os.O_RDONLY)
    fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_WRLCK)
    held.append(fd)
print("held", flush=True)
sys.stdin.read()
for fd in held:
    fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_UNLCK)
    os.close(fd)
