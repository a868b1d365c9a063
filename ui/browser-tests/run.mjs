// Runs every browser test (browser-tests/*.test.mjs, browser-tests/*.test.js) against freshly built pages: builds them
// with browser-tests/vite.config.ts, serves browser-tests/.build on a free loopback port, runs the tests one file at a
// time with Node's test runner, stops the server and prints one plain "N passed, N failed" line.
// Exits non-zero when a test failed. Extra arguments narrow the run to files whose name contains one.
import { spawnSync } from 'node:child_process';
import { createReadStream, readdirSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import { run } from 'node:test';
import { spec } from 'node:test/reporters';
import { fileURLToPath } from 'node:url';

const e2eDir = path.dirname(fileURLToPath(import.meta.url));
const uiDir = path.dirname(e2eDir);
const buildDir = path.join(e2eDir, '.build');

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff': 'font/woff',
  '.woff2': 'font/woff2',
  '.json': 'application/json',
};

function build() {
  const vite = path.join(uiDir, 'node_modules', 'vite', 'bin', 'vite.js');
  const result = spawnSync(process.execPath, [vite, 'build', '--config', path.join(e2eDir, 'vite.config.ts')], {
    cwd: uiDir,
    stdio: 'inherit',
    env: { ...process.env, VITE_CONFIG_NATIVE_IGNORE_WARNING: 'true' },
  });
  return result.status === 0;
}

function isServedFile(file) {
  if (!file.startsWith(buildDir + path.sep)) return false;
  try {
    return statSync(file).isFile();
  } catch {
    return false;
  }
}

function serve() {
  const server = createServer((request, response) => {
    const urlPath = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    const file = path.join(buildDir, path.normalize(urlPath).replace(/^([/\\])+/, ''));
    if (!isServedFile(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': CONTENT_TYPES[path.extname(file)] ?? 'application/octet-stream' });
    createReadStream(file).pipe(response);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

function testFiles(filters) {
  return readdirSync(e2eDir)
    .filter((name) => /\.test\.m?js$/.test(name))
    .filter((name) => filters.length === 0 || filters.some((filter) => name.includes(filter)))
    .sort()
    .map((name) => path.join(e2eDir, name));
}

async function runTests(files) {
  let passed = 0;
  let failed = 0;
  const stream = run({ files, concurrency: 1 });
  // Suites report their own outcome beside their tests'; only the tests count.
  stream.on('test:pass', (data) => {
    if (data.details?.type !== 'suite' && !data.skip && !data.todo) passed += 1;
  });
  stream.on('test:fail', (data) => {
    if (data.details?.type !== 'suite') failed += 1;
  });
  await new Promise((resolve, reject) => {
    const output = stream.compose(spec);
    output.on('end', resolve);
    output.on('error', reject);
    output.pipe(process.stdout, { end: false });
  });
  return { passed, failed };
}

const files = testFiles(process.argv.slice(2));
let summary = { passed: 0, failed: 1 };
if (files.length === 0) {
  console.error('test:browser: no browser tests found');
  summary = { passed: 0, failed: 0 };
} else if (build()) {
  const server = await serve();
  process.env.E2E_BASE_URL = `http://127.0.0.1:${server.address().port}/`;
  try {
    summary = await runTests(files);
  } finally {
    server.closeAllConnections();
    await new Promise((resolve) => server.close(resolve));
  }
} else {
  console.error('test:browser: the test pages did not build');
}
console.log(`${summary.passed} passed, ${summary.failed} failed`);
process.exit(summary.failed > 0 ? 1 : 0);
