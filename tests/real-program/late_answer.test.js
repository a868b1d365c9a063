// An answer that comes late, through the real program: WebKit keeps the script context it hands
// bridge messages in only until 10 s pass without one, then makes a new one for the next message.
// A call still running across that change (an analysis of a file that is slow to open, here one
// held by a lease that the test lets go only later) must still be answered, and the program must
// live on.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { invoke, programPids, startProgram, waitFor } from './program.js';
import { makeWorkFolder, stallOpens, writeWav } from './show_fixture.js';

describe('a call answered after WebKit renewed its script context', { timeout: 90000 }, () => {
  let driver;
  const work = makeWorkFolder();

  before(async () => {
    driver = await startProgram();
  });
  after(async () => {
    await driver?.quit().catch(() => {});
    work.remove();
  });

  it('is answered, and the bridge keeps answering', async () => {
    const slowFile = work.file('slow.wav');
    writeWav(slowFile, [[0.2, 0.5]]);
    const stalled = await stallOpens([slowFile]);
    await driver.executeScript(
      `window.__late = null;
       window.__PELMORAN_BRIDGE__.invoke('analyze_audio_file', { id: 'late', path: arguments[0] })
         .then(() => { window.__late = 'answered'; }, () => { window.__late = 'answered'; });`,
      slowFile,
    );
    // No bridge message for longer than WebKit keeps its context; the next one gets a new context.
    await sleep(12000);
    assert.deepEqual(await invoke(driver, 'greet', { name: 'new context' }), { ok: "Hello, new context! You've been greeted from Vesk!" });
    assert.equal(await driver.executeScript('return window.__late'), null, 'answered before the file was let go');
    await stalled.release();
    await waitFor(() => driver.executeScript('return window.__late'), 20000, 'the late answer');
    assert.deepEqual(await invoke(driver, 'greet', { name: 'after' }), { ok: "Hello, after! You've been greeted from Vesk!" });
    assert.equal(programPids().length, 1);
  });
});
