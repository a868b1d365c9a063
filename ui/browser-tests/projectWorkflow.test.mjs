// Opening and saving shows with the real keyboard in a real browser, the unsaved-changes question
// as the operator sees it, and the open-failure message.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';
import { installFakeBridge, until } from './fakeBridge.mjs';
import { ARTIFACTS_DIR, launchBrowser } from './support/browser.mjs';

const PLAY_SHOW = '/shows/Gala.pelmp';
const OTHER_SHOW = '/shows/Encore.pelmp';
const DESIGN_PROJECT = '/projects/Gala.pelmd';

const galaShow = JSON.stringify({
  version: '1.0.0',
  config: { name: 'Gala', isInitialized: true },
  mediaLibrary: [{ id: 'media-1', type: 'audio', path: '/media/intro.wav' }],
});

/** A fake disk of show files behind the file commands, plus the other answers the page needs. */
function showHandlers({ files, openAnswers, analysisDelayMs = 0, analysed = [] }) {
  return {
    get_available_hardware: () => [],
    'plugin:dialog|open': () => openAnswers.shift() ?? null,
    'plugin:dialog|save': () => DESIGN_PROJECT,
    load_project_file: ({ path: file }) => {
      if (!files.has(file)) throw 'Failed to read project: No such file or directory (os error 2)';
      return files.get(file);
    },
    save_project_file: ({ path: file, contents }) => {
      files.set(file, contents);
      return null;
    },
    analyze_audio_file: ({ id }) =>
      new Promise((resolve) =>
        setTimeout(() => {
          analysed.push(id);
          resolve({ id, waveform: [0.5, 1] });
        }, analysisDelayMs),
      ),
  };
}

async function openPage(context, handlers) {
  const page = await context.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  const bridge = await installFakeBridge(page, handlers);
  await page.goto(new URL('index.html', process.env.E2E_BASE_URL).href);
  await page.waitForFunction(() => document.documentElement.dataset.pageReady === 'true');
  // Registered after the page's own listener, so it sees what that listener did to the event.
  await page.evaluate(() => {
    window.addEventListener('keydown', (event) => {
      window.__lastKeyPrevented = event.defaultPrevented;
    });
  });
  return { page, bridge };
}

const calledWith = (bridge, command) => bridge.calls.filter((call) => call.command === command);

// Each test gets a browser of its own, so web storage starts empty.
function browserTest(name, run) {
  test(name, async () => {
    const browser = await launchBrowser();
    try {
      await run({ context: browser.context, artifactsDir: ARTIFACTS_DIR });
    } finally {
      await browser.close();
    }
  });
}

browserTest('Ctrl+O opens a play show, Ctrl+S saves it as a design project with its waveforms', async ({ context }) => {
    const files = new Map([[PLAY_SHOW, galaShow]]);
    const { page, bridge } = await openPage(context, showHandlers({ files, openAnswers: [PLAY_SHOW] }));

    await page.keyboard.press('Control+o');
    await until(() => calledWith(bridge, 'analyze_audio_file').length === 1, 'the audio warm-up');
    assert.equal(await page.evaluate(() => window.__lastKeyPrevented), true);
    assert.deepEqual(calledWith(bridge, 'analyze_audio_file')[0].args, { id: 'media-1', path: '/media/intro.wav' });
    assert.equal(await page.evaluate(() => localStorage.getItem('pelmoran_recent_files')), JSON.stringify([PLAY_SHOW]));

    await page.waitForTimeout(150);
    await page.keyboard.press('Control+s');
    await until(() => files.has(DESIGN_PROJECT), 'the save');
    assert.equal(await page.evaluate(() => window.__lastKeyPrevented), true);
    assert.equal(files.get(PLAY_SHOW), galaShow);
    const saved = files.get(DESIGN_PROJECT);
    assert.match(saved, /^\{\n {2}"version": "1\.0\.0",\n {2}"timestamp": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z",\n/);
    assert.deepEqual(JSON.parse(saved).mediaLibrary[0].waveform, [0.5, 1]);
    assert.equal(
      await page.evaluate(() => localStorage.getItem('pelmoran_recent_files')),
      JSON.stringify([DESIGN_PROJECT, PLAY_SHOW]),
    );
});

browserTest('an operator change asks before the next open; the question covers the page and "Save" writes the play show', async ({ context, artifactsDir }) => {
    const files = new Map([
      [PLAY_SHOW, JSON.stringify({ ...JSON.parse(galaShow), enabledCapabilities: ['osc'] })],
      [OTHER_SHOW, JSON.stringify({ version: '1.0.0' })],
    ]);
    // The waveform comes back well after the show was applied: it is no change of the operator's.
    const analysed = [];
    const handlers = showHandlers({ files, openAnswers: [PLAY_SHOW, OTHER_SHOW], analysisDelayMs: 300, analysed });
    const { page, bridge } = await openPage(context, handlers);

    await page.keyboard.press('Control+o');
    await until(() => analysed.length === 1, 'the late waveform');
    // The change: the OSC target's receive port, typed in the patch setup.
    await page.getByRole('button', { name: 'Edit', exact: true }).hover();
    await page.getByRole('menuitem', { name: 'Patch Setup...' }).click();
    await page.getByRole('dialog').getByRole('navigation').getByRole('button', { name: 'OSC' }).click();
    await page.getByLabel('Receive Port').fill('9001');
    await page.getByRole('button', { name: 'Confirm' }).click();
    await page.keyboard.press('Control+o');

    const question = page.getByRole('alertdialog', { name: 'Unsaved Changes' });
    await question.waitFor();
    const overlay = await question.evaluate((card) => {
      const layer = card.parentElement;
      const style = getComputedStyle(layer);
      const box = layer.getBoundingClientRect();
      const corner = document.elementFromPoint(2, 2);
      return {
        box: [box.left, box.top, box.width, box.height],
        background: style.backgroundColor,
        backdrop: style.backdropFilter,
        cornerIsOverlay: corner === layer,
      };
    });
    assert.deepEqual(overlay.box, [0, 0, 1280, 800]);
    assert.match(overlay.background, /0\.6\)$/);
    assert.match(overlay.backdrop, /blur/);
    assert.equal(overlay.cornerIsOverlay, true);
    const buttons = await question.getByRole('button').allTextContents();
    assert.deepEqual(buttons, ['Save', 'Discard', 'Cancel']);
    await page.screenshot({ path: path.join(artifactsDir, 'unsaved-changes.png') });

    await question.getByRole('button', { name: 'Save' }).click();
    await until(() => calledWith(bridge, 'load_project_file').length === 2, 'the next open');
    assert.deepEqual(bridge.commands().slice(-3), ['save_project_file', 'plugin:dialog|open', 'load_project_file']);
    assert.deepEqual(JSON.parse(files.get(PLAY_SHOW)).mediaLibrary[0].waveform, [0.5, 1]);
    await question.waitFor({ state: 'detached' });
});

browserTest('a show that cannot be read is reported with the native text', async ({ context }) => {
    const handlers = showHandlers({ files: new Map(), openAnswers: ['/shows/Gone.pelmp'] });
    const { page, bridge } = await openPage(context, handlers);
    await page.keyboard.press('Control+o');
    await until(() => calledWith(bridge, 'plugin:dialog|message').length === 1, 'the message');
    assert.deepEqual(calledWith(bridge, 'plugin:dialog|message')[0].args, {
      message: 'Failed to open project: Failed to read project: No such file or directory (os error 2)',
      kind: 'error',
    });
    assert.equal(await page.evaluate(() => localStorage.getItem('pelmoran_recent_files')), null);
});
