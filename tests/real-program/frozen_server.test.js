// A sound server that stops answering (here: SIGSTOP) while the operator presses "Scan Hardware"
// again and again: the scans answer within their time limit, DMX frames keep their 22 ms rhythm
// all the while, and no burst of stale frames follows when the server comes back.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { invoke, startProgram } from './program.js';

const PULSE_PID = Number(process.env.E2E_PULSE_PID);
const TICK_MS = 22;

describe('a frozen sound server', { timeout: 120000 }, () => {
  let driver;
  let frozen = false;

  before(async () => {
    driver = await startProgram();
  });
  after(async () => {
    if (frozen) process.kill(PULSE_PID, 'SIGCONT');
    await driver?.quit();
  });

  it('holds up neither the scans nor the DMX traffic loop', async () => {
    assert.ok(PULSE_PID > 0, 'E2E_PULSE_PID names the test sound server');
    await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.__e2eFrames = [];
       window.__PELMORAN_BRIDGE__.listen('dmx_traffic_update', (payload) =>
         window.__e2eFrames.push({ at: performance.now(), tick: payload.packet_count }))
         .then(() => done(true), (error) => done(String(error)));`,
    );
    assert.deepEqual(await invoke(driver, 'start_dmx_record', { sourceId: 'dmx-loop-1', universe: 1 }), { ok: null });
    await sleep(1000);

    process.kill(PULSE_PID, 'SIGSTOP');
    frozen = true;
    const frozenAt = await driver.executeScript('return performance.now()');
    await driver.executeScript(
      `window.__e2eScans = [];
       for (let i = 0; i < 8; ++i) {
         const started = performance.now();
         window.__PELMORAN_BRIDGE__.invoke('get_available_hardware', {}).then(
           (list) => window.__e2eScans.push({ ms: performance.now() - started, devices: list.length }),
           (error) => window.__e2eScans.push({ error: String(error) }));
       }`,
    );
    await sleep(5000);
    const scans = await driver.executeScript('return window.__e2eScans');
    const thawedAt = await driver.executeScript('return performance.now()');
    process.kill(PULSE_PID, 'SIGCONT');
    frozen = false;
    await sleep(2000);
    assert.deepEqual(await invoke(driver, 'stop_dmx_record', {}).then((answer) => typeof answer.ok), 'string');

    // Every scan answered (the four sample devices at least) within its wait and the listing's limit.
    assert.equal(scans.length, 8, JSON.stringify(scans));
    for (const scan of scans) {
      assert.ok(scan.devices >= 4, JSON.stringify(scan));
      assert.ok(scan.ms < 4800, `a scan answered after ${scan.ms} ms`);
    }

    const frames = await driver.executeScript('return window.__e2eFrames');
    const during = frames.filter((f) => f.at >= frozenAt && f.at <= thawedAt);
    const expected = (thawedAt - frozenAt) / TICK_MS;
    assert.ok(during.length >= 0.8 * expected, `${during.length} frames while frozen, ${expected.toFixed(0)} expected`);
    for (let i = 1; i < during.length; ++i) {
      const gap = during[i].at - during[i - 1].at;
      assert.ok(gap < 250, `no frame for ${gap.toFixed(0)} ms while the server was frozen`);
    }
    // After the thaw: no burst of made-up ticks. In any 220 ms (10 ticks) at most a few more.
    const afterThaw = frames.filter((f) => f.at > thawedAt);
    for (let i = 0; i < afterThaw.length; ++i) {
      const inWindow = afterThaw.filter((f) => f.at >= afterThaw[i].at && f.at < afterThaw[i].at + 10 * TICK_MS).length;
      assert.ok(inWindow <= 16, `${inWindow} frames within ${10 * TICK_MS} ms after the thaw`);
    }
  });
});
