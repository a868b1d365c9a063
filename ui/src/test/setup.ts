// Shared test set-up: DOM matchers and a clean document between tests.
import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterEach, vi } from 'vitest';

afterEach(() => {
  cleanup();
  // A fake page clock (test/fakeFrameClock) must not reach the next test.
  vi.useRealTimers();
  delete window.__PELMORAN_BRIDGE__;
  // What a page kept for its restart belongs to that page's test alone.
  sessionStorage.clear();
});
