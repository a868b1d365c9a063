// A stand-in for the display: requestAnimationFrame and performance.now under the test's control.
// Frames run only when the test says so, each with the clock's time as its stamp.
import { vi } from 'vitest';

export interface FakeFrameClock {
  /** Number of frame requests waiting for the next frame. */
  readonly pendingFrames: number;
  /** Moves the clock on by `ms` without a frame, as when the page does other work. */
  wait: (ms: number) => void;
  /** Moves the clock on by `ms` and runs one display frame. */
  frame: (ms?: number) => void;
  /** Runs frames of `frameMs` until `totalMs` have passed. */
  play: (totalMs: number, frameMs?: number) => void;
}

export const FRAME_MS = 16;

export function installFakeFrameClock(startMs = 5000): FakeFrameClock {
  let now = startMs;
  let nextHandle = 1;
  const pending = new Map<number, FrameRequestCallback>();
  vi.spyOn(performance, 'now').mockImplementation(() => now);
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => {
    pending.set(nextHandle, callback);
    return nextHandle++;
  });
  vi.stubGlobal('cancelAnimationFrame', (handle: number) => pending.delete(handle));

  const frame = (ms = FRAME_MS) => {
    now += ms;
    const callbacks = [...pending.values()];
    pending.clear();
    for (const callback of callbacks) callback(now);
  };
  return {
    get pendingFrames() {
      return pending.size;
    },
    wait: (ms) => {
      now += ms;
    },
    frame,
    play: (totalMs, frameMs = FRAME_MS) => {
      for (let passed = 0; passed < totalMs; passed += frameMs) frame(frameMs);
    },
  };
}
