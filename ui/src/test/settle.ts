// Lets the page finish everything a step started before the test looks: the fake bridge answers
// in microtasks, and async act keeps flushing the renders and effects those answers queue, one
// task at a time, until none is left. It waits on no clock, so a loaded machine cannot make it
// return early; a state that never comes fails the next assertion at once.
import { act } from '@testing-library/react';
import { vi } from 'vitest';

export async function settle(step: () => void = () => {}): Promise<void> {
  // The step renders its own synchronous changes (fireEvent acts itself); the act scope opens
  // before any answer it started can arrive.
  step();
  // One task later every microtask chain the step began has run to its end. Under fake timers
  // (the engine's fake frame clock) that task is the clock's own: run only what is due now.
  if (vi.isFakeTimers()) await act(() => vi.advanceTimersByTimeAsync(0));
  else await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
}
