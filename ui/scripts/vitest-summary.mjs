// Runs the page's tests once and prints one plain "N passed, N failed" line for CI, read from
// Vitest's JSON report (its own closing lines are not meant for machines). Exits non-zero when a
// test failed or Vitest itself failed. Extra arguments are passed on to Vitest.
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const uiDir = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const reportDir = path.join(uiDir, '.vitest');
const reportFile = path.join(reportDir, 'report.json');
const vitestBin = path.join(uiDir, 'node_modules', 'vitest', 'vitest.mjs');

mkdirSync(reportDir, { recursive: true });
rmSync(reportFile, { force: true });

const run = spawnSync(
  process.execPath,
  [
    vitestBin,
    'run',
    '--reporter=default',
    '--reporter=json',
    `--outputFile.json=${reportFile}`,
    ...process.argv.slice(2),
  ],
  { cwd: uiDir, stdio: 'inherit' },
);

let report;
try {
  report = JSON.parse(readFileSync(reportFile, 'utf8'));
} catch (error) {
  console.error(`vitest-summary: no readable report at ${reportFile}: ${error.message}`);
  process.exit(run.status || 1);
}

const passed = report.numPassedTests ?? 0;
const failed = report.numFailedTests ?? 0;
console.log(`${passed} passed, ${failed} failed`);

const vitestFailed = run.status !== 0 || run.signal !== null || report.success === false;
process.exit(failed > 0 || vitestFailed ? 1 : 0);
