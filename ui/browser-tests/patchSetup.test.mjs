// The patch setup in a real browser: the modal's layout at two window sizes (the overview grid
// turns from two to three columns at 64 rem, the lighting cards stand side by side from there),
// with screenshots kept as artifacts, and a device picker worked by keyboard and by pointer.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { launchBrowser, openPage, saveScreenshot, settle } from './support/browser.mjs';

const PAGE = 'browser-tests/harness/patchSetup.html';

const DEVICES = JSON.parse(readFileSync(new URL('../src/test/patchSetupDevices.json', import.meta.url), 'utf8'));

const SHOW = {
  enabledCapabilities: ['dmx', 'audio', 'video', 'osc', 'midi'],
  audioConfig: { masterOutput: 'audio-out-0', auxOutputs: ['audio-out-1', null] },
  lightingConfig: { inputs: ['dmx-vesk-1', null], output: 'serial-EN123' },
};

const blackout = (sourceId) => ({ command: 'send_dmx', args: { sourceId, universe: 1, data: new Array(512).fill(0) } });

/** The "send_dmx" calls that the page has made through the fake bridge so far. */
async function dmxCalls(page) {
  const calls = await page.evaluate(() => globalThis.__E2E_CALLS__);
  return calls.filter((call) => call.command === 'send_dmx');
}

describe('patch setup in a browser', () => {
  let browser;
  before(async () => {
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
  });

  async function openPatchSetup(viewport) {
    const opened = await openPage(browser.context, PAGE, {
      show: SHOW,
      answers: { get_available_hardware: DEVICES },
      viewport,
    });
    await opened.page.getByRole('dialog').waitFor();
    return opened;
  }

  const sidebarEntry = (page, name) => page.getByRole('navigation').getByRole('button', { name, exact: true });
  const picker = (page, label) => page.getByRole('button', { name: new RegExp(`^${label} `) });

  for (const { width, height, columns, lightingSideBySide } of [
    { width: 800, height: 600, columns: 2, lightingSideBySide: false },
    { width: 1280, height: 800, columns: 3, lightingSideBySide: true },
  ]) {
    it(`lays the modal out over the whole ${width}x${height} window`, async () => {
      const { page, pageErrors } = await openPatchSetup({ width, height });
      await settle(page);

      assert.deepEqual(await page.getByRole('dialog').boundingBox(), { x: 0, y: 0, width, height });
      assert.equal((await page.getByRole('navigation').boundingBox()).width, 256);
      const confirm = await page.getByRole('button', { name: 'Confirm' }).boundingBox();
      assert.ok(confirm.x + confirm.width <= width && confirm.y + confirm.height <= height, 'Confirm is inside the window');
      assert.ok(confirm.x > width / 2 && confirm.y > height / 2, 'Confirm stands at the bottom right');

      const cards = await page.getByRole('region', { name: 'Show Frameworks' }).getByRole('button').all();
      assert.equal(cards.length, 5);
      const cardBoxes = await Promise.all(cards.map((card) => card.boundingBox()));
      assert.equal(new Set(cardBoxes.map((box) => Math.round(box.x))).size, columns);
      assert.equal(Math.round(cardBoxes[1].y), Math.round(cardBoxes[0].y), 'the second card stands beside the first');
      await saveScreenshot(page, `patch-setup-overview-${width}x${height}`);

      await sidebarEntry(page, 'Lighting').click();
      const inputs = await page.getByRole('region', { name: 'DMX Inputs' }).boundingBox();
      const output = await page.getByRole('region', { name: 'DMX Output' }).boundingBox();
      if (lightingSideBySide) {
        assert.equal(Math.round(output.y), Math.round(inputs.y));
        assert.ok(output.x >= inputs.x + inputs.width, 'the output card stands right of the inputs card');
      } else {
        assert.equal(Math.round(output.x), Math.round(inputs.x));
        assert.ok(output.y >= inputs.y + inputs.height, 'the output card stands under the inputs card');
      }
      await saveScreenshot(page, `patch-setup-lighting-${width}x${height}`);

      await sidebarEntry(page, 'Audio').click();
      await picker(page, 'A').click();
      await saveScreenshot(page, `patch-setup-audio-picker-${width}x${height}`);

      await page.getByRole('button', { name: 'Confirm' }).click();
      await page.waitForSelector('html[data-patch-setup="closed"]');
      assert.deepEqual(pageErrors, []);
      await page.close();
    });
  }

  it('works a picker by keyboard: open, move, choose, and Escape closes', async () => {
    const { page, pageErrors } = await openPatchSetup();
    assert.deepEqual(await dmxCalls(page), [blackout('serial-EN123')]);

    await sidebarEntry(page, 'Lighting').focus();
    await page.keyboard.press('Enter');
    const output = picker(page, 'Master DMX Output');
    await output.focus();
    await page.keyboard.press('Enter');
    assert.equal(await output.getAttribute('aria-expanded'), 'true');
    // The keyboard starts on the chosen device.
    assert.equal(await page.evaluate(() => globalThis.document.activeElement.textContent), 'DMX USB Pro');

    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    assert.equal(await output.getAttribute('aria-expanded'), 'false');
    assert.match(await output.textContent(), /Vesk DMX Node/);
    assert.equal(await output.evaluate((element) => element === element.ownerDocument.activeElement), true);
    assert.deepEqual(await dmxCalls(page), [blackout('serial-EN123'), blackout('dmx-vesk-1')]);

    await page.keyboard.press('Space');
    assert.equal(await page.getByRole('listbox').count(), 1);
    await page.keyboard.press('Escape');
    assert.equal(await page.getByRole('listbox').count(), 0);
    assert.equal(await output.evaluate((element) => element === element.ownerDocument.activeElement), true);

    // Tab leaves the closed picker for the next control; Shift+Tab comes back.
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Tab');
    await page.keyboard.press('ArrowDown');
    assert.equal(await output.getAttribute('aria-expanded'), 'true');
    await page.keyboard.press('End');
    await page.keyboard.press('Enter');
    assert.match(await output.textContent(), /None selected/);
    assert.equal((await dmxCalls(page)).length, 2, 'disconnecting sends no frame');
    assert.deepEqual(pageErrors, []);
    await page.close();
  });

  it('works pickers by pointer: one list open at a time, a click fills the slot', async () => {
    const { page, pageErrors } = await openPatchSetup({ width: 800, height: 600 });
    await sidebarEntry(page, 'Audio').click();

    await picker(page, 'B').click();
    const options = () => page.getByRole('listbox').getByRole('option').allTextContents();
    // The master's and A's devices are taken; the audio input is never offered.
    assert.deepEqual(await options(), ['Lobby Speakers']);

    await picker(page, 'Master Output').click();
    assert.equal(await page.getByRole('listbox').count(), 1);
    assert.deepEqual(await options(), ['Main Speakers', 'Lobby Speakers']);
    await page.getByRole('option', { name: 'Lobby Speakers' }).click();
    assert.equal(await page.getByRole('listbox').count(), 0);
    assert.match(await picker(page, 'Master Output').textContent(), /Lobby Speakers/);

    await picker(page, 'B').click();
    assert.deepEqual(await options(), ['Main Speakers']);
    await picker(page, 'B').click();
    assert.equal(await page.getByRole('listbox').count(), 0, 'a second click closes the list');
    assert.deepEqual(pageErrors, []);
    await page.close();
  });
});
