// Runs the page's browser tests (ui/e2e/*.e2e.mjs) against the built page in Debian's chromium:
// serves ui/dist with vite preview on a free loopback port, gives every test a fresh browser
// context, prints one plain "N passed, N failed" line and stops the server it started.
// Each test file exports `tests`: a list of { name, run({ context, baseUrl, artifactsDir }) }.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync } from 'node:fs';
import { createServer } from 'node:net';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const uiDir = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const e2eDir = path.join(uiDir, 'e2e');
const artifactsDir = path.join(e2eDir, 'artifacts');
const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForServer(url, child) {
  const deadline = Date.now() + 15_000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`vite preview exited with ${child.exitCode}`);
    try {
      if ((await fetch(url)).ok) return;
    } catch {
      // Not listening yet.
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`vite preview did not answer at ${url}`);
}

function stop(child) {
  if (child.exitCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    child.once('exit', resolve);
    process.kill(child.pid, 'SIGTERM');
  });
}

async function main() {
  if (!existsSync(path.join(uiDir, 'dist', 'index.html'))) throw new Error('ui/dist is missing: run the build first');
  mkdirSync(artifactsDir, { recursive: true });
  const only = process.argv[2];
  const files = readdirSync(e2eDir)
    .filter((name) => name.endsWith('.e2e.mjs') && (!only || name.includes(only)))
    .sort();

  const port = await freePort();
  const baseUrl = `http://127.0.0.1:${port}/`;
  const server = spawn(
    process.execPath,
    [path.join(uiDir, 'node_modules', 'vite', 'bin', 'vite.js'), 'preview', '--host', '127.0.0.1', '--port', String(port), '--strictPort'],
    { cwd: uiDir, stdio: ['ignore', 'ignore', 'inherit'] },
  );
  let passed = 0;
  let failed = 0;
  let browser;
  try {
    await waitForServer(baseUrl, server);
    browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_FLAGS });
    for (const file of files) {
      const { tests } = await import(pathToFileURL(path.join(e2eDir, file)).href);
      for (const test of tests) {
        const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
        try {
          await test.run({ context, baseUrl, artifactsDir });
          passed += 1;
          console.log(`ok   ${file} > ${test.name}`);
        } catch (error) {
          failed += 1;
          console.log(`FAIL ${file} > ${test.name}\n${error?.stack ?? error}`);
        } finally {
          await context.close();
        }
      }
    }
  } finally {
    await browser?.close();
    await stop(server);
  }
  console.log(`${passed} passed, ${failed} failed`);
  return failed === 0 ? 0 : 1;
}

main().then(
  (code) => process.exit(code),
  (error) => {
    console.error(`browser-tests: ${error?.stack ?? error}`);
    console.log('0 passed, 1 failed');
    process.exit(1);
  },
);
