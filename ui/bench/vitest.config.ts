// Settings of the page's benchmarks (`make bench`): the page's DOM globals, none of the tests' set-up.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    root: new URL('..', import.meta.url).pathname,
    include: ['bench/**/*.bench.ts'],
    environment: 'jsdom',
    testTimeout: 120_000,
  },
});
