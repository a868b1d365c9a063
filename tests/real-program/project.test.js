// The project workflow through the real program: a show chosen from the welcome screen's recent
// list opens through the native file command, every sound file in it is analysed natively and its
// waveform lands in the page's show, and the "Save" answer writes the show back in its text form.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { Key } from 'selenium-webdriver';
import { recentEntry } from './operator.js';
import { buttonNamed, collect, collected, projectState, startProgram, waitFor, waitForPage } from './program.js';
import { makeWorkFolder, showDocument, writeShow, writeWav } from './show_fixture.js';

const SHOW_MEMBERS = [
  'version', 'timestamp', 'config', 'patches', 'audioConfig', 'lightingConfig',
  'oscConfig', 'widgets', 'lists', 'mediaLibrary', 'enabledCapabilities', 'snappingConfig',
];

describe('a show opened from the recent list', { timeout: 120000 }, () => {
  let driver;
  const work = makeWorkFolder();
  const showPath = work.file('E2E Show.pelmp');
  const tonePath = work.file('tone.wav');
  const latePath = work.file('late start.wav');
  const otherShow = '/nowhere/Older Show.pelmp';
  const designProject = '/nowhere/Design.pelmd';

  before(async () => {
    writeWav(tonePath, [[1, 0.5]]);
    writeWav(latePath, [[0.5, 0], [0.5, 0.25]]);
    writeShow(showPath, showDocument({
      config: { name: 'Fanfare ✨', size: '16:9', isInitialized: true, venue: 'kept' },
      enabledCapabilities: ['osc'],
      mediaLibrary: [
        { id: 'media-tone', type: 'audio', path: tonePath, name: 'Tone', waveform: [0, 1] },
        { id: 'media-osc', type: 'osc', path: '', name: 'Go', oscMessageData: { address: '/go' } },
        { id: 'media-late', type: 'audio', path: latePath, name: 'Late start' },
      ],
    }));
    driver = await startProgram();
    // The project store reads the list when the page starts, so the seeded list needs a reload.
    await driver.executeScript('localStorage.setItem("pelmoran_recent_files", arguments[0])',
      JSON.stringify([otherShow, showPath, designProject]));
    await driver.navigate().refresh();
    await waitForPage(driver);
  });
  after(async () => {
    await driver?.quit();
    work.remove();
  });

  it('lists the seeded play shows and opens the chosen one into the patch setup', async () => {
    const listed = await driver.executeScript(`return [...document.querySelectorAll(
      'section[aria-labelledby=recent-projects-title] button')].map((button) => button.title)`);
    assert.deepEqual(listed, [otherShow, showPath]);

    await collect(driver, 'audio-progress');
    await (await recentEntry(driver, showPath)).click();
    await waitFor(
      async () => (await driver.findElement({ css: '[data-testid=show-name]' }).getText()) === 'E2E Show.pelmp',
      15000,
      'the show name in the header',
    );
    await buttonNamed(driver, 'Confirm'); // the patch setup opens over the dashboard
    const opened = await projectState(driver);
    assert.equal(opened.currentFile, showPath);
    assert.deepEqual(opened.recentFiles, [showPath, otherShow, designProject]);
    assert.deepEqual(JSON.parse(await driver.executeScript('return localStorage.getItem("pelmoran_recent_files")')),
      [showPath, otherShow, designProject]);
  });

  it('has every audio item analysed natively and stores each waveform in the show', async () => {
    const isAnalysed = (item) => item.type !== 'audio' || item.waveform?.length === 500;
    let library;
    await waitFor(async () => {
      ({ mediaLibrary: library } = await projectState(driver));
      return library.every(isAnalysed);
    }, 30000, 'both waveforms in the page').catch((error) => {
      const lengths = library?.map((item) => [item.id, item.waveform?.length]);
      throw new Error(`${error.message}; waveform lengths ${JSON.stringify(lengths)}`);
    });
    const [tone, osc, late] = library;
    // One second gives the least number of points; each is the loudest sample over its span.
    assert.ok(tone.waveform.every((peak) => Math.abs(peak - 0.5) < 1e-6), 'the steady tone peaks at 0.5 throughout');
    assert.equal(late.waveform[0], 0);
    assert.ok(Math.abs(late.waveform.at(-1) - 0.25) < 1e-6);
    assert.equal(Math.max(...late.waveform), late.waveform.at(-1));
    assert.deepEqual(osc, { id: 'media-osc', type: 'osc', path: '', name: 'Go', oscMessageData: { address: '/go' } });

    const finished = (await collected(driver, 'audio-progress')).filter((event) => event.progress === 100);
    assert.deepEqual(finished.map((event) => event.id).sort(), ['media-late', 'media-tone']);
  });

  it('saves the play show in place through "Save" in the unsaved-changes question, in its text form', async () => {
    // A change the operator makes in the patch setup, so that the question is certain to come.
    await buttonNamed(driver, 'OSC', '//nav').click();
    const hostId = await driver.findElement({ xpath: '//label[normalize-space()="Host"]' }).getAttribute('for');
    const host = await driver.findElement({ id: hostId });
    // The driver keeps a chord's modifier held for the rest of that call: type in a second one.
    await host.sendKeys(Key.chord(Key.CONTROL, 'a'));
    await host.sendKeys('192.0.2.44');
    await waitFor(async () => (await projectState(driver)).isDirty, 5000, 'the show to count as changed');
    const inPage = (await projectState(driver)).mediaLibrary;
    await buttonNamed(driver, 'Confirm').click();

    const before = readFileSync(showPath, 'utf8');
    await driver.actions().keyDown(Key.CONTROL).sendKeys('o').keyUp(Key.CONTROL).perform();
    await buttonNamed(driver, 'Save').click(); // in the unsaved-changes question
    const text = await waitFor(() => {
      const now = readFileSync(showPath, 'utf8');
      return now !== before && now;
    }, 10000, 'the show file to be rewritten');

    assert.equal(text, JSON.stringify(JSON.parse(text), null, 2), 'one member per line, two spaces per level');
    assert.ok(!text.startsWith('\uFEFF') && text.endsWith('}'), 'no byte-order mark, no final newline');
    assert.ok(text.includes('"name": "Fanfare ✨"'), 'other characters written as UTF-8');
    const saved = JSON.parse(text);
    assert.deepEqual(Object.keys(saved), SHOW_MEMBERS);
    assert.equal(saved.version, '1.0.0');
    assert.notEqual(saved.timestamp, '2026-01-02T03:04:05.000Z');
    assert.ok(Math.abs(Date.parse(saved.timestamp) - Date.now()) < 60000, saved.timestamp);
    assert.equal(saved.config.venue, 'kept');
    assert.equal(saved.oscConfig.host, '192.0.2.44');
    assert.deepEqual(saved.mediaLibrary, inPage);
    // The page hears of the write after the file has it.
    await waitFor(async () => !(await projectState(driver)).isDirty, 5000, 'the saved show to count as unchanged');
    assert.equal((await projectState(driver)).currentFile, showPath);
  });
});
