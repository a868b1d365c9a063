// Cue timing through the real program: 20 presses of a scene with OSC cues at 0, 0.25, 0.5 and
// 1.0 s. For each cue, the error between its timeline time, counted from the press as the page
// saw it, and its arrival at a UDP receiver. Runs under tests/e2e/run.sh (see run.sh here); prints
// the distribution and writes it to build/e2e/show-bench.json.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { after, before, it } from 'node:test';
import { confirmPatchSetup, dashboardButton, isActive, openRecentShow, seedRecentShows } from '../../tests/e2e/operator.js';
import { ARTIFACTS, programPids, startProgram, waitFor } from '../../tests/e2e/program.js';
import { prepareShow } from '../../tests/e2e/show.js';
import { startOscReceiver } from '../../tests/e2e/services.js';

const CUE_TIMES = [0, 0.25, 0.5, 1.0];
const PRESSES = 20;

let driver, receiver, folder;
before(async () => {
  folder = mkdtempSync(`${tmpdir()}/pelmoran-bench-`);
  receiver = await startOscReceiver();
  const { path, show } = prepareShow(folder, { oscPort: receiver.port, dmxPath: null });
  const scene = show.lists[0].nodes[0];
  scene.cues = CUE_TIMES.map((time, i) => ({ id: `cue-${i}`, type: 'osc', mediaId: `media-${i}`, startTimeSeconds: time, durationSeconds: 0 }));
  scene.manualDurationSeconds = 1.2;
  show.mediaLibrary = CUE_TIMES.map((time, i) => ({
    id: `media-${i}`,
    type: 'osc',
    path: '',
    oscMessageData: { address: `/bench/${i}`, args: [] },
  }));
  writeFileSync(path, JSON.stringify(show, null, 2));
  driver = await startProgram();
  await seedRecentShows(driver, [path]);
  await openRecentShow(driver, path);
  await confirmPatchSetup(driver);
});
after(async () => {
  await driver?.quit();
  await waitFor(() => programPids().length === 0, 10000, 'the program to end').catch(() => {});
  await receiver?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

/** Page clock minus this process's clock (both ms since the epoch), from the quickest of many pings. */
async function clockOffset() {
  let best = { rtt: Infinity, offset: 0 };
  for (let i = 0; i < 30; ++i) {
    const sent = performance.timeOrigin + performance.now();
    const page = await driver.executeScript('return performance.timeOrigin + performance.now()');
    const back = performance.timeOrigin + performance.now();
    if (back - sent < best.rtt) best = { rtt: back - sent, offset: page - (sent + back) / 2 };
  }
  return best;
}

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

it(`times ${PRESSES} presses of a four-cue scene`, { timeout: 300000 }, async () => {
  const button = await dashboardButton(driver, 'Opening');
  const errors = CUE_TIMES.map(() => []);
  const clock = await clockOffset();
  for (let press = 0; press < PRESSES; ++press) {
    receiver.received.length = 0;
    const pressedAt = await driver.executeScript(`
      const button = [...document.querySelectorAll('[data-testid="dashboard-content"] button')]
        .find((b) => b.textContent.trim() === 'Opening');
      const at = performance.timeOrigin + performance.now();
      button.click();
      return at;`);
    await waitFor(() => receiver.received.length === CUE_TIMES.length, 10000, 'every cue of the press');
    for (const message of receiver.received) {
      const cue = Number(message.address.split('/').pop());
      errors[cue].push(message.at + clock.offset - pressedAt - CUE_TIMES[cue] * 1000);
    }
    await waitFor(async () => !(await isActive(button)), 10000, 'the run to end');
  }
  const report = { presses: PRESSES, clockRttMs: clock.rtt, cues: {} };
  const lines = [`show bench: ${PRESSES} presses; page clock offset known to ±${(clock.rtt / 2).toFixed(2)} ms`];
  for (const [i, time] of CUE_TIMES.entries()) {
    const sorted = [...errors[i]].sort((a, b) => a - b);
    const figures = { min: sorted[0], p50: percentile(sorted, 50), p90: percentile(sorted, 90), p99: percentile(sorted, 99), max: sorted.at(-1) };
    report.cues[`osc@${time}s`] = figures;
    lines.push(`  OSC cue at ${time.toFixed(2)} s: error ms ` + Object.entries(figures).map(([k, v]) => `${k} ${v.toFixed(2)}`).join(', '));
  }
  writeFileSync(`${ARTIFACTS}/show-bench.json`, JSON.stringify(report, null, 2));
  console.log(lines.join('\n'));
});
