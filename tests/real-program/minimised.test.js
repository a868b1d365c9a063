// A show keeps its time in a minimised window: the page gets no display frames then, its timers
// must not be held back, and a scene started by a remote press must still send its OSC cues at
// 1, 2 and 3 s, each on time. The tests run in order on one minimised window.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { waitForDashboard } from './operator.js';
import { callProject, startProgram, waitFor } from './program.js';
import { startOscReceiver } from './services.js';
import { makeWorkFolder, oscSceneShow, writeShow } from './show_fixture.js';

const CUE_SECONDS = [1, 2, 3];
// A hidden page whose timers are held back is late by up to a second; a show that kept its time
// is late by no more than a busy machine's scheduling.
const LATENESS_MS = 150;

describe('a scene started while the window is minimised', { timeout: 90000 }, () => {
  let driver;
  let receiver;
  const work = makeWorkFolder();

  before(async () => {
    receiver = await startOscReceiver();
    const showPath = work.file('Timed.pelmp');
    writeShow(showPath, oscSceneShow({
      port: receiver.port,
      label: 'Timed',
      cues: CUE_SECONDS.map((at) => ({ at, address: `/cue/${at}` })),
    }));
    driver = await startProgram();
    assert.deepEqual(await callProject(driver, 'loadProject', showPath), { ok: true });
    await waitForDashboard(driver);
  });
  after(async () => {
    await driver?.quit();
    await receiver?.stop();
    work.remove();
  });

  it('keeps the page\'s timers to their times and gives it no frames', async () => {
    await driver.manage().window().minimize();
    await waitFor(() => driver.executeScript('return document.visibilityState === "hidden"'), 10000, 'the page to be hidden');
    // Held back, a hidden page's timers fire about once a second after it has been hidden a while.
    await sleep(2000);
    const { gaps, frames } = await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      const gaps = [];
      let frames = 0;
      requestAnimationFrame(function count() { frames += 1; requestAnimationFrame(count); });
      let last = performance.now();
      const tick = () => {
        const now = performance.now();
        gaps.push(now - last);
        last = now;
        if (gaps.length < 20) setTimeout(tick, 50);
        else done({ gaps, frames });
      };
      setTimeout(tick, 50);`);
    assert.equal(frames, 0, 'a minimised window draws no frames');
    assert.ok(Math.max(...gaps) < 50 + LATENESS_MS, `50 ms timers fired after ${gaps.map(Math.round).join(', ')} ms`);
  });

  it('sends every cue on time', async () => {

    const pressedFrom = performance.timeOrigin + performance.now();
    await driver.executeScript(`window.dispatchEvent(new CustomEvent('pelmoran:remote_button_click', { detail: { buttonId: 'w-scene' } }))`);
    const pressedBy = performance.timeOrigin + performance.now();
    await waitFor(() => receiver.received.length >= CUE_SECONDS.length, 10000, 'the three cues');
    assert.equal(await driver.executeScript('return document.visibilityState'), 'hidden', 'the window stayed minimised');

    const arrivals = receiver.received.map(({ address, at }) => ({ address, earliest: at - pressedBy, latest: at - pressedFrom }));
    assert.deepEqual(arrivals.map(({ address }) => address), CUE_SECONDS.map((at) => `/cue/${at}`));
    arrivals.forEach(({ earliest, latest }, index) => {
      const due = CUE_SECONDS[index] * 1000;
      const figures = `due ${due} ms, arrived ${earliest.toFixed(1)}–${latest.toFixed(1)} ms after the press`;
      assert.ok(latest >= due, `not early: ${figures}`);
      assert.ok(earliest <= due + LATENESS_MS, `on time: ${figures}`);
    });
  });
});
