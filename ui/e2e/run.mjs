// Runs the browser tests (e2e/*.test.mjs) against freshly built pages: builds them with
// e2e/vite.config.ts, serves e2e/.build with Vite's preview server on a free loopback port, runs
// the test files one at a time with Node's test runner, stops the server and prints one plain
// "N passed, N failed" line. Exits non-zero when a test failed. Extra arguments narrow the run to
// files whose name contains one of them.
import { readdirSync } from 'node:fs';
import path from 'node:path';
import { run } from 'node:test';
import { spec } from 'node:test/reporters';
import { fileURLToPath } from 'node:url';
import { build, preview } from 'vite';

const e2eDir = path.dirname(fileURLToPath(import.meta.url));
const configFile = path.join(e2eDir, 'vite.config.ts');

function testFiles(filters) {
  return readdirSync(e2eDir)
    .filter((name) => name.endsWith('.test.mjs'))
    .filter((name) => filters.length === 0 || filters.some((filter) => name.includes(filter)))
    .sort()
    .map((name) => path.join(e2eDir, name));
}

async function runTests(files) {
  const counts = { passed: 0, failed: 0 };
  const stream = run({ files, concurrency: 1 });
  // Suites report their own outcome beside their tests'; only the tests count.
  stream.on('test:pass', (data) => {
    if (data.details?.type !== 'suite' && !data.skip && !data.todo) counts.passed += 1;
  });
  stream.on('test:fail', (data) => {
    if (data.details?.type !== 'suite') counts.failed += 1;
  });
  await new Promise((resolve, reject) => {
    const output = stream.compose(spec);
    output.on('end', resolve);
    output.on('error', reject);
    output.pipe(process.stdout, { end: false });
  });
  return counts;
}

async function main() {
  const files = testFiles(process.argv.slice(2));
  if (files.length === 0) {
    console.error('test:browser: no browser tests found');
    return { passed: 0, failed: 1 };
  }
  try {
    await build({ configFile });
  } catch (error) {
    console.error('test:browser: the test pages did not build:', error);
    return { passed: 0, failed: 1 };
  }
  const server = await preview({ configFile, preview: { host: '127.0.0.1', port: 0, strictPort: false, open: false } });
  try {
    const address = server.httpServer.address();
    process.env.E2E_BASE_URL = `http://127.0.0.1:${address.port}/`;
    return await runTests(files);
  } finally {
    await server.close();
  }
}

const summary = await main();
console.log(`${summary.passed} passed, ${summary.failed} failed`);
process.exit(summary.failed > 0 ? 1 : 0);
