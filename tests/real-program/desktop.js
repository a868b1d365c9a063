// What the operator does to the window outside the page, through the X server and the window
// manager (xdotool): keys the window manager takes (Alt+F4), the program's own menu accelerators,
// and a click on the frame's close button.
import { execFileSync } from 'node:child_process';

function xdotool(...args) {
  return execFileSync('xdotool', args, { encoding: 'utf8' }).trim();
}

/** The X window of the program with process id `pid`, titled "Pelmoran Play". */
export function programWindow(pid) {
  const ids = xdotool('search', '--onlyvisible', '--pid', String(pid), '--name', '^Pelmoran Play$').split('\n').filter(Boolean);
  if (ids.length === 0) throw new Error(`no window of process ${pid}`);
  return ids[0];
}

/** Brings the program's window to the front and types `keys` (xdotool's names: "alt+F4", "ctrl+q"). */
export function pressOnWindow(pid, keys) {
  const id = programWindow(pid);
  xdotool('windowactivate', '--sync', id);
  xdotool('key', '--clearmodifiers', keys);
}

/** Clicks the close button at the right end of the window frame's title bar. */
export function clickCloseButton(pid) {
  const id = programWindow(pid);
  xdotool('windowactivate', '--sync', id);
  const info = execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' });
  const value = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)[1]);
  // _NET_FRAME_EXTENTS = left, right, top, bottom: the title bar is the top extent.
  const extents = execFileSync('xprop', ['-id', id, '_NET_FRAME_EXTENTS'], { encoding: 'utf8' });
  const [, right, top] = /= (.*)$/.exec(extents.trim())[1].split(',').map(Number);
  const x = value('Absolute upper-left X') + value('Width') + right - Math.round(top / 2);
  const y = value('Absolute upper-left Y') - Math.round(top / 2);
  // Without --sync: that waits for the pointer to move, and it may be there already.
  xdotool('mousemove', String(x), String(y), 'click', '1');
}
