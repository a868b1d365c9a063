// The DMX traffic loop through the real program while slow outside work holds every runtime
// worker: update checks against a service that trickles its manifest at 2 bytes a second. The
// loop reads a silent interface (a pseudo-terminal) throughout; its frames must keep their 22 ms
// rhythm while the workers are held, and no burst of stale frames may follow. The checks
// themselves end at their overall time limit with a clear text. Then the whole program is
// stopped for a while, as a machine that stalls stops it: once it goes on, the loop sends one
// frame and keeps its rhythm, not the frames it missed.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, describe, it } from 'node:test';
import { APP_DATA, invoke, programPids, startProgram, waitFor } from './program.js';
import { openSerialLine } from './serial_line.js';
import { startTrickleUpdateService } from './services.js';

const TICK_MS = 22;
const CHECK_LIMIT_MS = 20000;
// The runtime has one worker per core (two at least).
const WORKERS = Math.max(2, availableParallelism());
const LOG = `${APP_DATA}/pelmoran.log`;

/** Frames that arrived in [from, to), and the longest wait between two of them there. */
function framesBetween(frames, from, to) {
  const inside = frames.filter((f) => f.at >= from && f.at < to);
  let longestGap = inside.length ? inside[0].at - from : to - from;
  for (let i = 1; i < inside.length; ++i) longestGap = Math.max(longestGap, inside[i].at - inside[i - 1].at);
  if (inside.length) longestGap = Math.max(longestGap, to - inside[inside.length - 1].at);
  return { count: inside.length, longestGap };
}

describe('DMX traffic while every runtime worker is held', { timeout: 180000 }, () => {
  let driver, line, service;

  before(async () => {
    line = await openSerialLine();
    // The service listens only once the page's own silent check at start-up has been refused, so
    // that check holds no worker.
    const failedChecks = () => (existsSync(LOG) ? readFileSync(LOG, 'utf8').split('update check failed: ').length - 1 : 0);
    const before = failedChecks();
    driver = await startProgram();
    await waitFor(() => failedChecks() > before, 20000, 'the silent update check at start-up to fail');
    service = await startTrickleUpdateService({ bytesPerSecond: 2 });
  });
  after(async () => {
    await driver?.quit();
    await Promise.all([line?.close(), service?.stop()]);
  });

  it('keeps the 22 ms rhythm through the stall, sends no burst after it, and the checks end at their limit', async (t) => {
    await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.__dmxFrames = [];
       window.__PELMORAN_BRIDGE__.listen('dmx_traffic_update',
         (p) => window.__dmxFrames.push({ at: performance.now(), count: p.packet_count }))
         .then(() => done(true), (error) => done(String(error)));`,
    );
    assert.deepEqual(await invoke(driver, 'start_dmx_record', { sourceId: `serial-${line.path}`, universe: 1 }), { ok: null });
    await sleep(2000);

    const heldFrom = await driver.executeScript(
      `window.__checks = [];
       for (let i = 0; i < arguments[0]; ++i) {
         const started = performance.now();
         window.__PELMORAN_BRIDGE__.invoke('plugin:updater|check', {}).then(
           (value) => window.__checks.push({ ok: value ?? null, ms: performance.now() - started }),
           (error) => window.__checks.push({ error: String(error), ms: performance.now() - started }));
       }
       return performance.now();`,
      WORKERS,
    );
    await waitFor(() => service.requests.length >= WORKERS, 10000, `${WORKERS} update checks at the service`);
    // The premise: an asynchronous command that answers at once otherwise now finds no worker.
    await driver.executeScript(
      `window.__probe = null;
       window.__PELMORAN_BRIDGE__.invoke('send_dmx', { sourceId: 'dmx-loop-1', universe: 1, data: [] })
         .then(() => (window.__probe = performance.now()), (error) => (window.__probe = String(error)));`,
    );
    await sleep(2000);
    assert.equal(await driver.executeScript('return window.__probe'), null, 'a worker was free: the checks did not hold them all');

    await waitFor(async () => (await driver.executeScript('return window.__checks.length')) === WORKERS, 60000, 'every update check to answer');
    const heldUntil = await driver.executeScript('return Math.min(...window.__checks.map((c) => c.ms)) + arguments[0]', heldFrom);
    await waitFor(() => driver.executeScript('return window.__probe !== null'), 10000, 'the probe once the workers were free');
    await sleep(3000);
    const report = await invoke(driver, 'stop_dmx_record');
    const { frames, checks, now } = await driver.executeScript(
      'return { frames: window.__dmxFrames, checks: window.__checks, now: performance.now() }',
    );

    for (const check of checks) {
      assert.equal(check.error, 'Update check failed: the update service sent no complete answer within 20 seconds');
      // The limit, and not the 2 bytes a second, ended it: the whole manifest would take over half an hour.
      assert.ok(check.ms >= CHECK_LIMIT_MS - 500 && check.ms < CHECK_LIMIT_MS + 15000, `a check answered after ${check.ms} ms`);
    }

    // Every frame reached the page, in order.
    frames.forEach((f, i) => assert.equal(f.count, i + 1, `frame ${i} carries packet_count ${f.count}`));
    assert.match(report.ok ?? report.error, /^Recorded \d+ frames at 44Hz\./);
    const recorded = Number(/^Recorded (\d+)/.exec(report.ok)[1]);
    assert.ok(Math.abs(recorded - frames.length) <= 2, `${recorded} frames recorded, ${frames.length} shown`);

    // While the workers were held: the rhythm went on (the fault left no frame for the whole stall).
    const held = framesBetween(frames, heldFrom, heldUntil);
    const expected = (heldUntil - heldFrom) / TICK_MS;
    assert.ok(held.count >= 0.8 * expected, `${held.count} frames in ${Math.round(heldUntil - heldFrom)} ms of held workers, ${Math.round(expected)} due`);
    assert.ok(held.longestGap < 1000, `no frame for ${Math.round(held.longestGap)} ms while the workers were held`);

    // No burst at any time: the frames due in a second, and what a page delivery held back by a
    // loaded machine bunches up on top (70 seen at a load of 25 on 8 cores), stay far below what a
    // burst of made-up frames brings (the fault sent over 900 at once after a 20 s stall).
    const first = frames[0].at;
    let busiest = 0;
    for (let from = first; from < now - 1000; from += 250) busiest = Math.max(busiest, framesBetween(frames, from, from + 1000).count);
    assert.ok(busiest <= 2.5 * (1000 / TICK_MS), `${busiest} frames in one second (${Math.round(1000 / TICK_MS)} due)`);
    t.diagnostic(`held ${Math.round(heldUntil - heldFrom)} ms: ${held.count} frames (${Math.round(expected)} due), longest gap ${Math.round(held.longestGap)} ms; busiest second ${busiest} frames`);
  });

  it('sends no made-up frames after the whole program was stopped', async (t) => {
    const [pid] = programPids();
    assert.ok(pid, 'the program is running');
    assert.deepEqual(await invoke(driver, 'start_dmx_record', { sourceId: 'dmx-vesk-1', universe: 1 }), { ok: null });
    await sleep(1500);
    const stalledMs = 3000;
    const stoppedAt = performance.now();
    process.kill(pid, 'SIGSTOP');
    try {
      await sleep(stalledMs);
    } finally {
      process.kill(pid, 'SIGCONT');
    }
    const stalled = performance.now() - stoppedAt;
    await sleep(1500);
    assert.match((await invoke(driver, 'stop_dmx_record')).ok, /^Recorded \d+ frames/);
    const frames = await driver.executeScript(
      'const all = window.__dmxFrames; const start = all.findIndex((f, i) => i > 0 && f.count < all[i - 1].count); return all.slice(start);',
    );
    assert.equal(frames[0].count, 1, 'the second recording\'s frames');
    const span = frames[frames.length - 1].at - frames[0].at;
    const running = span - stalled;
    // Made-up ticks would bring the count up to the whole span's worth, some 136 frames more.
    assert.ok(frames.length <= running / TICK_MS + 30, `${frames.length} frames in ${Math.round(running)} ms of running time (${Math.round(span)} ms with the stall)`);
    assert.ok(frames.length >= 0.7 * (running / TICK_MS), `${frames.length} frames in ${Math.round(running)} ms of running time`);
    t.diagnostic(`${frames.length} frames in ${Math.round(running)} ms of running time and a ${Math.round(stalled)} ms stop`);
  });
});
