// Build and test settings of the page. The built page is served by the native program from its own
// URI scheme, so every asset is referenced relative to the document rather than from a web origin.
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';
import { readRemoteAddresses } from './src/remote/remoteAddresses.ts';

/** Refuses to build with a remote-play base address that is not a secure address without a path. */
function checkRemoteAddresses(): Plugin {
  return {
    name: 'pelmoran-check-remote-addresses',
    configResolved(config) {
      readRemoteAddresses(config.env);
    },
  };
}

export default defineConfig({
  base: './',
  plugins: [react(), tailwindcss(), checkRemoteAddresses()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The page is served from assets embedded in the program, never over a network, so inlining
    // small files as data URLs would save nothing and only grow the script.
    assetsInlineLimit: 0,
  },
  server: {
    host: '127.0.0.1',
    port: 1420,
    strictPort: true,
  },
  test: {
    environment: 'jsdom',
    globals: true,
    setupFiles: ['./src/test/setup.ts'],
    include: ['src/**/*.test.{ts,tsx}'],
    restoreMocks: true,
    unstubGlobals: true,
    // Only a guard against a hung test: no test waits on real time, but rendering the whole page in
    // jsdom takes several seconds of a core that a loaded machine may not give it within the default.
    testTimeout: 60_000,
    // Vitest gives each worker a fixed minute to start. Several runs at once on a shared machine
    // (the developers' and CI's) starve that start when each run also takes most of the cores.
    maxWorkers: '25%',
  },
});
