// Closing the window as an operator does, through the window manager and the program's menu:
// Alt+F4, the frame's close button and Quit (Ctrl+Q). A show without unsaved changes closes at
// once; one with changes asks the unsaved-changes question first, and its answer decides.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, afterEach, describe, it } from 'node:test';
import { clickCloseButton, pressOnWindow } from './desktop.js';
import { buttonWithText, confirmPatchSetup, openRecentShow, seedRecentShows } from './operator.js';
import { buttonNamed, programPids, projectState, startSoleProgram, waitFor } from './program.js';
import { makeWorkFolder, oscSceneShow, writeShow } from './show_fixture.js';

const QUESTION = '[role="alertdialog"]';

describe('closing the window', { timeout: 180000 }, () => {
  const work = makeWorkFolder();
  let driver = null;

  /** A fresh program with `name` open from the welcome screen, its patch setup confirmed. */
  async function openShow(name) {
    const path = work.file(name);
    writeShow(path, { ...oscSceneShow({ port: 9, label: 'Go', cues: [{ at: 0, address: '/go' }] }), enabledCapabilities: ['osc'] });
    let pid;
    ({ driver, pid } = await startSoleProgram());
    await seedRecentShows(driver, [path]);
    await openRecentShow(driver, path);
    return { path, pid };
  }

  /** An operator's change in the patch setup: the OSC target's receive port. */
  async function changeTheShow() {
    await (await buttonNamed(driver, 'OSC', '//nav')).click();
    const portId = await driver.findElement({ xpath: '//label[normalize-space()="Receive Port"]' }).getAttribute('for');
    await driver.findElement({ id: portId }).sendKeys('1');
    await waitFor(async () => (await projectState(driver)).isDirty, 5000, 'the show to count as changed');
    await confirmPatchSetup(driver);
  }

  // The answer closes the window under the driver's click, which then never hears back: the button
  // is clicked by the page itself, once the driver's call has had its answer.
  const answerAndClose = async (text) =>
    driver.executeScript('const button = arguments[0]; setTimeout(() => button.click(), 300)', await buttonWithText(driver, text));
  const hasEnded = () => waitFor(() => programPids().length === 0, 10000, 'the program to end');
  const questionShown = () => driver.findElements({ css: QUESTION }).then((found) => found.length > 0);

  afterEach(async () => {
    await driver?.quit().catch(() => {});
    driver = null;
    for (const pid of programPids()) process.kill(pid, 'SIGKILL');
  });
  after(() => work.remove());

  for (const [how, close] of [
    ['Alt+F4', (pid) => pressOnWindow(pid, 'alt+F4')],
    ['the close button', (pid) => clickCloseButton(pid)],
    ['Quit (Ctrl+Q)', (pid) => pressOnWindow(pid, 'ctrl+q')],
  ]) {
    it(`closes at once on ${how} when nothing is unsaved`, async () => {
      const { pid } = await openShow('Unchanged.pelmp');
      await confirmPatchSetup(driver);
      assert.equal((await projectState(driver)).isDirty, false);
      close(pid);
      await hasEnded();
    });
  }

  it('asks on Alt+F4 with unsaved changes and stays open on "Cancel"; Quit asks again and "Discard" closes', async () => {
    const { pid, path } = await openShow('Discarded.pelmp');
    await changeTheShow();
    const before = readFileSync(path, 'utf8');

    pressOnWindow(pid, 'alt+F4');
    await (await buttonWithText(driver, 'Cancel')).click();
    await waitFor(async () => !(await questionShown()), 5000, 'the question to close');
    // Time enough for a close that should not come.
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.deepEqual(programPids(), [pid], 'the program runs on');
    assert.equal((await projectState(driver)).isDirty, true);

    pressOnWindow(pid, 'ctrl+q');
    await answerAndClose('Discard');
    await hasEnded();
    assert.equal(readFileSync(path, 'utf8'), before, 'nothing was saved');
  });

  it('asks on the close button with unsaved changes, and "Save" writes the show before the window closes', async () => {
    const { pid, path } = await openShow('Saved.pelmp');
    await changeTheShow();
    clickCloseButton(pid);
    await answerAndClose('Save');
    await hasEnded();
    assert.equal(JSON.parse(readFileSync(path, 'utf8')).oscConfig.receivePort, 90001);
  });
});
