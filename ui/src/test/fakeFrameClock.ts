// A stand-in for the display and the page's clock: requestAnimationFrame, performance.now and the
// timers under the test's control. Frames run only when the test says so, each with the clock's
// time as its stamp; timers run as the clock passes their time, as on a page whose frames stop.
// A test that fakes the timers itself keeps its own set-up, which must fake Date as well.
import { vi } from 'vitest';

export interface FakeFrameClock {
  /** Number of frame requests waiting for the next frame. */
  readonly pendingFrames: number;
  /** Moves the clock on by `ms` without a frame, as on a hidden page: timers still run. */
  wait: (ms: number) => void;
  /** Moves the clock on by `ms` with nothing run at all, as when the page is frozen or busy. */
  stall: (ms: number) => void;
  /** Moves the clock on by `ms` and runs one display frame; a negative `ms` stamps it in the past. */
  frame: (ms?: number) => void;
  /** Runs frames of `frameMs` until `totalMs` have passed. */
  play: (totalMs: number, frameMs?: number) => void;
}

export const FRAME_MS = 16;

export function installFakeFrameClock(startMs = 5000): FakeFrameClock {
  if (!vi.isFakeTimers()) vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  // The page's monotonic clock runs with the faked timers, so frames and timers share one time line.
  const origin = Date.now() - startMs;
  const now = () => Date.now() - origin;
  let nextHandle = 1;
  const pending = new Map<number, FrameRequestCallback>();
  vi.spyOn(performance, 'now').mockImplementation(now);
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => {
    pending.set(nextHandle, callback);
    return nextHandle++;
  });
  vi.stubGlobal('cancelAnimationFrame', (handle: number) => pending.delete(handle));

  const wait = (ms: number) => vi.advanceTimersByTime(ms);
  const frame = (ms = FRAME_MS) => {
    wait(Math.max(0, ms));
    const stamp = now() + Math.min(0, ms);
    const callbacks = [...pending.values()];
    pending.clear();
    for (const callback of callbacks) callback(stamp);
  };
  return {
    get pendingFrames() {
      return pending.size;
    },
    wait,
    stall: (ms) => vi.setSystemTime(Date.now() + ms),
    frame,
    play: (totalMs, frameMs = FRAME_MS) => {
      for (let passed = 0; passed < totalMs; passed += frameMs) frame(frameMs);
    },
  };
}
