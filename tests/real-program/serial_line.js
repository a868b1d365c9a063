// A pseudo-terminal standing in for a USB serial interface: a small python3 helper opens the pair,
// keeps the far end open (so the program may open and close it at will) and copies every byte the
// program writes to its stdout. The helper ends when the test closes its stdin or stops it by PID.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { waitFor } from './program.js';

const HELPER = `
import os, select, sys, tty
master, slave = os.openpty()
tty.setraw(slave)
sys.stdout.buffer.write((os.ttyname(slave) + "\\n").encode())
sys.stdout.buffer.flush()
while True:
    ready, _, _ = select.select([master, 0], [], [])
    if 0 in ready and not os.read(0, 1024):
        break
    if master in ready:
        sys.stdout.buffer.write(os.read(master, 65536))
        sys.stdout.buffer.flush()
`;

export async function openSerialLine() {
  const child = spawn('python3', ['-c', HELPER], { stdio: ['pipe', 'pipe', 'inherit'] });
  let pending = Buffer.alloc(0);
  let path = null;
  const line = {
    /** The device path the program opens, e.g. /dev/pts/7. */
    get path() {
      return path;
    },
    /** Every byte written to the line so far. */
    received: Buffer.alloc(0),
    /** Resolves once at least `count` bytes have arrived. */
    waitForBytes(count, timeoutMs = 10000) {
      return waitFor(() => line.received.length >= count, timeoutMs, `${count} bytes on ${path} (have ${line.received.length})`);
    },
    async close() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const exited = once(child, 'exit');
      child.stdin.end();
      const timer = setTimeout(() => child.kill(), 5000);
      await exited;
      clearTimeout(timer);
    },
  };
  child.stdout.on('data', (chunk) => {
    if (path === null) {
      pending = Buffer.concat([pending, chunk]);
      const end = pending.indexOf(0x0a);
      if (end < 0) return;
      path = pending.subarray(0, end).toString();
      chunk = pending.subarray(end + 1);
    }
    line.received = Buffer.concat([line.received, chunk]);
  });
  await waitFor(() => path !== null || child.exitCode !== null, 10000, 'the pseudo-terminal');
  if (path === null) throw new Error(`the pseudo-terminal helper ended with ${child.exitCode}`);
  return line;
}
