// Keys typed as an operator types them while a modal is shown: the patch setup over a dashboard
// and the unsaved-changes question hold the keyboard, so Tab, Space and Enter reach nothing
// behind them and start no scene; and with no modal, the button that Tab reaches shows that it
// has the focus. The scene's OSC cue goes to this test's receiver; one cue per run. The tests run
// in order on one window.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { Key } from 'selenium-webdriver';
import { buttonWithText, confirmPatchSetup, dashboardButton, openRecentShow, seedRecentShows } from './operator.js';
import { buttonNamed, projectState, startProgram, waitFor } from './program.js';
import { startOscReceiver } from './services.js';
import { makeWorkFolder, oscSceneShow, writeShow } from './show_fixture.js';

/** Lets whatever a key started reach the native side: two frames and a little more. */
function settlePage(driver) {
  return driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300)));`);
}

/** Whether the focused element lies inside the element that `selector` names. */
function focusIsInside(driver, selector) {
  return driver.executeScript('return document.querySelector(arguments[0])?.contains(document.activeElement) === true', selector);
}

describe('keys while a modal is shown', { timeout: 90000 }, () => {
  let driver;
  let receiver;
  const work = makeWorkFolder();
  const showPath = work.file('Keys.pelmp');

  before(async () => {
    receiver = await startOscReceiver();
    writeShow(showPath, {
      ...oscSceneShow({ port: receiver.port, label: 'Go', cues: [{ at: 0, address: '/go' }] }),
      enabledCapabilities: ['osc'],
    });
    driver = await startProgram();
    await seedRecentShows(driver, [showPath]);
    await openRecentShow(driver, showPath);
  });
  after(async () => {
    await driver?.quit();
    await receiver?.stop();
    work.remove();
  });

  it('keeps Tab and Space on the patch setup over the dashboard inside it, starting nothing', async () => {
    assert.ok(await focusIsInside(driver, '[role="dialog"]'), 'the patch setup has the focus when it opens');
    // Space on every button but "Confirm", which would close the patch setup; typed into a field
    // it would change the show.
    for (let press = 0; press < 14; press += 1) {
      const tab = press % 4 === 3 ? (keys) => keys.keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT) : (keys) => keys.sendKeys(Key.TAB);
      await tab(driver.actions()).perform();
      assert.ok(await focusIsInside(driver, '[role="dialog"]'), `the focus stayed in the patch setup after Tab ${press + 1}`);
      const isOtherButton = await driver.executeScript('const a = document.activeElement; return a.tagName === "BUTTON" && a.textContent !== "Confirm"');
      if (isOtherButton) await driver.actions().sendKeys(Key.SPACE).perform();
    }
    await settlePage(driver);
    assert.deepEqual(receiver.received, [], 'no scene started behind the patch setup');
  });

  it('answers Enter on the unsaved-changes question with "Cancel", starting no run', async () => {
    // A change made in the patch setup, so that the question is certain to come.
    await (await buttonNamed(driver, 'OSC', '//nav')).click();
    const portId = await driver.findElement({ xpath: '//label[normalize-space()="Receive Port"]' }).getAttribute('for');
    await driver.findElement({ id: portId }).sendKeys('1');
    await waitFor(async () => (await projectState(driver)).isDirty, 5000, 'the show to count as changed');
    await confirmPatchSetup(driver);

    const go = await dashboardButton(driver, 'Go');
    await go.click();
    await waitFor(() => receiver.received.length === 1, 5000, 'the cue of the press');

    await driver.actions().keyDown(Key.CONTROL).sendKeys('o').keyUp(Key.CONTROL).perform();
    await buttonWithText(driver, 'Cancel');
    assert.equal(await (await driver.switchTo().activeElement()).getText(), 'Cancel');
    await driver.actions().sendKeys(Key.ENTER).perform();
    await waitFor(async () => (await driver.findElements({ css: '[role="alertdialog"]' })).length === 0, 5000, 'the question to close');
    await settlePage(driver);
    assert.equal(receiver.received.length, 1, 'Enter started no further run');
    assert.equal((await projectState(driver)).currentFile, showPath, 'the show stayed open');
    assert.equal(await driver.executeScript('return document.activeElement === arguments[0]', go), true, 'the focus went back to the button');
  });

  it('shows a focus ring on the dashboard button that Tab reaches', async () => {
    const go = await dashboardButton(driver, 'Go');
    const look = () => driver.executeScript('const s = getComputedStyle(arguments[0]); return `${s.boxShadow} | ${s.outlineStyle}`', go);
    await driver.executeScript('document.activeElement?.blur()');
    const unfocused = await look();
    for (let press = 0; press < 20 && !(await driver.executeScript('return document.activeElement === arguments[0]', go)); press += 1) {
      await driver.actions().sendKeys(Key.TAB).perform();
    }
    assert.equal(await driver.executeScript('return document.activeElement === arguments[0]', go), true, 'Tab reached the button');
    assert.notEqual(await look(), unfocused, 'the focused button looks different');
  });
});
