// What follows an open on the real program: a sound file that is missing is named to the operator
// once, in the toolkit's message dialog, and the show still opens; a waveform that comes back late
// (its file held by a slow file server, as a loaded machine holds an analysis) does not make an
// unchanged show ask "Unsaved Changes".
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { confirmPatchSetup, openRecentShow, seedRecentShows } from './operator.js';
import { callProject, projectState, startProgram, waitFor, windowTitles } from './program.js';
import { makeWorkFolder, showDocument, stallOpens, writeShow, writeWav } from './show_fixture.js';

const audio = (id, path) => ({ id, type: 'audio', path, name: id });

/** Notes every call the page makes on its way to the native side. */
function watchCalls(driver) {
  return driver.executeScript(`window.__e2eCalls = [];
    window.addEventListener('pelmoran-bridge:call', (event) => {
      const { command, args } = JSON.parse(event.detail);
      window.__e2eCalls.push({ command, args });
    }, true);`);
}

describe('a show with a missing sound file', { timeout: 60000 }, () => {
  const work = makeWorkFolder();
  const showPath = work.file('Missing.pelmp');
  const missing = work.file('gone.wav');
  let driver;

  before(async () => {
    writeWav(work.file('here.wav'), [[0.5, 0.5]]);
    writeShow(showPath, showDocument({ mediaLibrary: [audio('media-here', work.file('here.wav')), audio('media-gone', missing)] }));
    driver = await startProgram();
    await seedRecentShows(driver, [showPath]);
  });
  after(async () => {
    await driver?.quit();
    work.remove();
  });

  it('opens, and names the file once in the message dialog', async () => {
    await watchCalls(driver);
    const dialogsBefore = windowTitles().filter((title) => title === 'Pelmoran Play').length;
    await openRecentShow(driver, showPath);
    const messages = await waitFor(async () => {
      const calls = await driver.executeScript('return window.__e2eCalls');
      const shown = calls.filter((call) => call.command === 'plugin:dialog|message');
      return shown.length > 0 && shown;
    }, 15000, 'the message dialog to be asked for');
    assert.deepEqual(messages.map((call) => call.args), [{
      message: `These sound files of the show could not be loaded, so their cues will play nothing:\n${missing}: No such file or directory (os error 2)`,
      kind: 'error',
    }]);
    await waitFor(() => windowTitles().filter((title) => title === 'Pelmoran Play').length > dialogsBefore, 10000,
      'the message dialog on the display');
    const state = await projectState(driver);
    assert.equal(state.currentFile, showPath);
    assert.ok(state.mediaLibrary.find((item) => item.id === 'media-here').waveform, 'the file that is there was analysed');
  });
});

describe('an unchanged show whose waveform comes back late', { timeout: 90000 }, () => {
  const work = makeWorkFolder();
  const slowShow = work.file('Slow.pelmp');
  const nextShow = work.file('Next.pelmp');
  const slowSound = work.file('slow.wav');
  let driver, stalled;

  before(async () => {
    writeWav(slowSound, [[0.5, 0.5]]);
    writeShow(slowShow, showDocument({ mediaLibrary: [audio('media-slow', slowSound)] }));
    writeShow(nextShow, showDocument());
    driver = await startProgram();
    await seedRecentShows(driver, [slowShow]);
  });
  after(async () => {
    await stalled?.release();
    await driver?.quit();
    work.remove();
  });

  it('still counts as unchanged, and the next open asks nothing', async () => {
    stalled = await stallOpens([slowSound]);
    await openRecentShow(driver, slowShow);
    await confirmPatchSetup(driver);
    // Well after the show was applied, the analysis gets its file and answers.
    await new Promise((resolve) => setTimeout(resolve, 1000));
    await stalled.release();
    await waitFor(async () => (await projectState(driver)).mediaLibrary[0]?.waveform, 15000, 'the late waveform');
    assert.equal((await projectState(driver)).isDirty, false);

    assert.deepEqual(await callProject(driver, 'loadProject', nextShow), { ok: true });
    assert.equal((await driver.findElements({ css: '[role="alertdialog"]' })).length, 0);
    assert.equal((await projectState(driver)).currentFile, nextShow);
  });
});
