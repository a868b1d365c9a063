// A looping scene on a page whose script thread is held up (a long task, a loaded machine): the
// passes it slept through are not sent in a burst when it wakes. A 1 s loop with an OSC cue at its
// start sends one cue after a 4.5 s hold-up, then goes on at the 1 s grid of its press.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { dashboardButton, waitForDashboard } from './operator.js';
import { callProject, startProgram, waitFor } from './program.js';
import { startOscReceiver } from './services.js';
import { makeWorkFolder, oscSceneShow, writeShow } from './show_fixture.js';

const PASS_MS = 1000;
const HOLD_UP_MS = 4500;
// A cue that keeps its time comes no later than a busy machine's scheduling allows.
const LATENESS_MS = 150;
// Arrival times carry a few milliseconds of send latency, and the page's clock is read in another process.
const EARLINESS_MS = 15;

describe('a looping scene on a held-up page', { timeout: 90000 }, () => {
  let driver;
  let receiver;
  const work = makeWorkFolder();

  before(async () => {
    receiver = await startOscReceiver();
    const showPath = work.file('Loop.pelmp');
    writeShow(showPath, oscSceneShow({
      port: receiver.port,
      label: 'Loop',
      cues: [{ at: 0, address: '/go' }],
      scene: { isLooping: true, durationMode: 'manual', manualDurationSeconds: PASS_MS / 1000 },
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

  it('sends one cue after the hold-up, then keeps to the grid of its press', async (t) => {
    await (await dashboardButton(driver, 'Loop')).click();
    await waitFor(() => receiver.received.length >= 3, 10000, 'three passes');
    // The grid of the press, from the passes after the first: the first cue of a run can take a
    // little longer on its way out than the ones its timer sends.
    const pressedAt = Math.min(...receiver.received.slice(1, 3).map(({ at }, index) => at - (index + 1) * PASS_MS));
    const gridPoint = (k) => pressedAt + k * PASS_MS;
    // The hold-up starts about 0.7 of a pass after a cue, so it ends about a quarter into a pass,
    // well clear of the next grid point.
    await sleep(Math.max(0, receiver.received.at(-1).at + 0.7 * PASS_MS - (performance.timeOrigin + performance.now())));
    const { heldFrom, heldUntil } = await driver.executeScript(`const clock = () => performance.timeOrigin + performance.now();
      const heldFrom = clock();
      while (clock() < heldFrom + arguments[0]) {}
      return { heldFrom, heldUntil: clock() };`, HOLD_UP_MS);
    const nextGrid = Math.ceil((heldUntil - pressedAt) / PASS_MS);
    await waitFor(() => receiver.received.some(({ at }) => at > gridPoint(nextGrid + 1)), 10000, 'two passes after the hold-up');

    const after = receiver.received.filter(({ at }) => at > heldFrom).map(({ at }) => at);
    const figures = `hold-up ${(heldFrom - pressedAt).toFixed(0)}..${(heldUntil - pressedAt).toFixed(0)} ms, cues at ${after.map((at) => (at - pressedAt).toFixed(0)).join(', ')} ms after the press`;
    t.diagnostic(figures);
    const woken = after.filter((at) => at < gridPoint(nextGrid) - LATENESS_MS);
    assert.equal(woken.length, 1, `one cue for the passes slept through: ${figures}`);
    assert.ok(woken[0] >= heldUntil - EARLINESS_MS && woken[0] <= heldUntil + LATENESS_MS, `sent on waking: ${figures}`);
    const onGrid = after.filter((at) => at >= gridPoint(nextGrid) - LATENESS_MS).slice(0, 2);
    onGrid.forEach((at, index) => {
      const due = gridPoint(nextGrid + index);
      assert.ok(at >= due - EARLINESS_MS && at <= due + LATENESS_MS, `pass ${nextGrid + index} on its grid point: ${figures}`);
    });
    assert.equal(onGrid.length, 2, figures);
  });
});
