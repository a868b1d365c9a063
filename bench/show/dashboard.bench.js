// Dashboard presses through the real program: a dashboard of 10 buttons against one of 1000, each
// button starting a scene of one OSC cue at its start. For 30 presses each, the time from the
// click (sent through WebDriver) to the cue's datagram at a UDP receiver; the 10-button dashboard
// is the anchor, in the same run; also the part from the page's click event on (the page, the
// bridge and the native side), apart from the click's way into the page. Prints the figures with the load average and writes them to
// build/real-program/dashboard-bench.json. Target: the 1000-button p90 within 2x the 10-button p90.
import { writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { after, before, it } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { dashboardButton, waitForDashboard } from '../../tests/real-program/operator.js';
import { ARTIFACTS, callProject, clockOffset, startProgram, waitFor } from '../../tests/real-program/program.js';
import { startOscReceiver } from '../../tests/real-program/services.js';
import { makeWorkFolder, showDocument, writeShow } from '../../tests/real-program/show_fixture.js';

const PRESSES = 30;
const load = () => loadavg().map((value) => value.toFixed(1)).join(' ');
const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};

/** A dashboard of `count` buttons in a grid, each starting its own scene of one OSC cue to `port`. */
function dashboardShow(count, port) {
  const columns = Math.ceil(Math.sqrt(count));
  const size = 100 / columns;
  const ids = Array.from({ length: count }, (_, i) => i);
  return showDocument({
    oscConfig: { connectionType: 'UDP', host: '127.0.0.1', sendPort: port, receivePort: 9000 },
    widgets: ids.map((i) => ({
      id: `w-${i}`, type: 'button', x: (i % columns) * size, y: Math.floor(i / columns) * size,
      width: size * 0.9, height: size * 0.9, linkedNodeId: `scene-${i}`, label: `B${i}`,
    })),
    lists: [{
      id: 'list',
      nodes: ids.map((i) => ({
        id: `scene-${i}`, name: `B${i}`, type: 'scene', durationMode: 'manual', manualDurationSeconds: 0.3,
        cues: [{ id: `cue-${i}`, type: 'osc', mediaId: `osc-${i}`, startTimeSeconds: 0, durationSeconds: 0 }],
      })),
    }],
    mediaLibrary: ids.map((i) => ({ id: `osc-${i}`, type: 'osc', path: '', oscMessageData: { address: `/b/${i}`, args: [] } })),
  });
}

let driver, receiver;
const work = makeWorkFolder();
before(async () => {
  receiver = await startOscReceiver();
  driver = await startProgram();
});
after(async () => {
  await driver?.quit();
  await receiver?.stop();
  work.remove();
});

async function pressesOf(count) {
  const path = work.file(`Dashboard ${count}.pelmp`);
  writeShow(path, dashboardShow(count, receiver.port));
  const openedAt = performance.now();
  const opened = await callProject(driver, 'loadProject', path);
  if (opened.ok !== true) throw new Error(`the open answered ${JSON.stringify(opened)}`);
  await waitForDashboard(driver);
  await dashboardButton(driver, `B${count - 1}`);
  const shownMs = performance.now() - openedAt;
  const latencies = [];
  const inPage = [];
  const offset = (await clockOffset(driver)).offset;
  await driver.executeScript(`window.__clicks = []; document.addEventListener('click', () => window.__clicks.push(performance.timeOrigin + performance.now()), true);`);
  for (let press = 0; press < PRESSES; press++) {
    const i = Math.floor((press * count) / PRESSES);
    const button = await dashboardButton(driver, `B${i}`);
    const seen = receiver.received.length;
    const clickedAt = performance.timeOrigin + performance.now();
    await button.click();
    const datagram = await waitFor(() => receiver.received.slice(seen).find(({ address }) => address === `/b/${i}`), 5000, `the cue of B${i}`);
    latencies.push(datagram.at - clickedAt);
    const clicks = await driver.executeScript('return window.__clicks.splice(0)');
    inPage.push(datagram.at - (clicks[0] - offset));
    await sleep(400);
  }
  return { shownMs, latencies, inPage };
}

it('presses on dashboards of 10 and 1000 buttons', { timeout: 600000 }, async () => {
  const loadBefore = load();
  const small = await pressesOf(10);
  const large = await pressesOf(1000);
  const figures = (run) => ({
    shownMs: run.shownMs, p50: percentile(run.latencies, 50), p90: percentile(run.latencies, 90), max: Math.max(...run.latencies),
    fromClickEvent: { p50: percentile(run.inPage, 50), p90: percentile(run.inPage, 90) },
  });
  const result = { load: { before: loadBefore, after: load() }, buttons10: figures(small), buttons1000: figures(large) };
  result.p90Ratio = result.buttons1000.p90 / result.buttons10.p90;
  const f = (run) => `open to dashboard ${run.shownMs.toFixed(0)} ms; click -> datagram p50 ${run.p50.toFixed(1)}, p90 ${run.p90.toFixed(1)}, max ${run.max.toFixed(1)} ms; from the page's click event p50 ${run.fromClickEvent.p50.toFixed(1)}, p90 ${run.fromClickEvent.p90.toFixed(1)} ms`;
  console.log(`dashboard presses, load average ${loadBefore} -> ${result.load.after}`);
  console.log(`  10 buttons (anchor): ${f(result.buttons10)}`);
  console.log(`  1000 buttons: ${f(result.buttons1000)}`);
  console.log(`  p90 ratio ${result.p90Ratio.toFixed(2)} (target <= 2)`);
  writeFileSync(`${ARTIFACTS}/dashboard-bench.json`, JSON.stringify(result, null, 2));
});
