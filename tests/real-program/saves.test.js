// Saves that fail through the real program, on small file systems of their own (mounted here as
// root): a full disk leaves the old show whole under every name it has, and a save the disk
// refuses is shown to the operator in the toolkit's message dialog.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { linkSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { Key } from 'selenium-webdriver';
import { callProject, invoke, projectState, startProgram, waitFor, watchCalls, windowTitles } from './program.js';
import { makeWorkFolder, showDocument } from './show_fixture.js';

const DISK_FULL = 'Failed to save project: No space left on device (os error 28)';
const READ_ONLY = 'Failed to save project: Read-only file system (os error 30)';

/** A show document text of about `bytes` bytes. */
function showOfSize(bytes, name) {
  return JSON.stringify(showDocument({ config: { name, size: '16:9', isInitialized: true, notes: 'n'.repeat(bytes) } }), null, 2);
}

/** A tmpfs of `size` mounted in a fresh folder; `remove` unmounts it (and lifts any lock put on a folder in it). */
function smallFileSystem(size) {
  const work = makeWorkFolder();
  execFileSync('mount', ['-t', 'tmpfs', '-o', `size=${size},mode=0755`, 'tmpfs', work.path]);
  const locked = [];
  return {
    file: work.file,
    /** Makes `folder` take no new file and lose none, while its files stay writable. */
    lock(folder) {
      execFileSync('chattr', ['+i', folder]);
      locked.push(folder);
    },
    readOnly: () => execFileSync('mount', ['-o', 'remount,ro', work.path]),
    remove() {
      for (const folder of locked) execFileSync('chattr', ['-i', folder]);
      execFileSync('umount', [work.path]);
      work.remove();
    },
  };
}

describe('saves on a full or read-only disk', { timeout: 120000 }, () => {
  let driver;
  const disks = [];
  const disk = (size) => {
    const made = smallFileSystem(size);
    disks.push(made);
    return made;
  };

  before(async () => {
    driver = await startProgram();
  });
  after(async () => {
    await driver?.quit();
    for (const made of disks) made.remove();
  });

  const save = (path, contents) => invoke(driver, 'save_project_file', { path, contents });

  it('keeps the old show whole under both links of a hard-linked show when the disk is full', async () => {
    const small = disk('1m');
    const show = small.file('Gala.pelmd');
    const backup = small.file('Gala backup.pelmd');
    const old = showOfSize(300_000, 'Gala');
    writeFileSync(show, old);
    linkSync(show, backup); // as a backup tool keeps its snapshots

    assert.deepEqual(await save(show, showOfSize(745_000, 'Gala, longer')), { error: DISK_FULL });
    assert.equal(readFileSync(show, 'utf8'), old);
    assert.equal(readFileSync(backup, 'utf8'), old);
    assert.deepEqual(readdirSync(small.file('')).sort(), ['Gala backup.pelmd', 'Gala.pelmd'], 'no temporary file left');

    // A save that fits replaces this name only: the backup keeps the show it was taken of.
    const shorter = showOfSize(100_000, 'Gala, shorter');
    assert.deepEqual(await save(show, shorter), { ok: null });
    assert.equal(readFileSync(show, 'utf8'), shorter);
    assert.equal(readFileSync(backup, 'utf8'), old);
  });

  it('changes nothing of a show in a folder that takes no new file when the disk is full', async () => {
    const small = disk('1m');
    const folder = small.file('locked');
    mkdirSync(folder);
    const show = `${folder}/Gala.pelmd`;
    const old = showOfSize(300_000, 'Gala');
    writeFileSync(show, old);
    writeFileSync(small.file('filler'), Buffer.alloc(600_000, 1)); // leaves about 120 KB free
    small.lock(folder);
    const { ino } = statSync(show);

    assert.deepEqual(await save(show, showOfSize(500_000, 'Gala, longer')), { error: DISK_FULL });
    assert.equal(readFileSync(show, 'utf8'), old);

    // Written in place where it fits: the same file, exactly the new text.
    const shorter = showOfSize(200_000, 'Gala, shorter');
    assert.deepEqual(await save(show, shorter), { ok: null });
    assert.equal(readFileSync(show, 'utf8'), shorter);
    assert.equal(statSync(show).ino, ino);
    assert.deepEqual(readdirSync(folder), ['Gala.pelmd']);
  });

  it('shows a failed Ctrl+S in the message dialog and keeps the file and the open show as they were', async () => {
    const small = disk('1m');
    const show = small.file('Design.pelmd');
    const old = showOfSize(1000, 'Design');
    writeFileSync(show, old);
    small.readOnly();
    assert.deepEqual(await callProject(driver, 'loadProject', show), { ok: true });
    // As rendered: the open's answer can come before the page has drawn the opened show.
    const opened = await waitFor(async () => {
      const state = await projectState(driver);
      return state.currentFile === show && state;
    }, 5000, 'the opened show to be drawn');
    await watchCalls(driver);
    const windowsBefore = windowTitles().filter((title) => title === 'Pelmoran Play').length;

    await driver.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
    const calls = await waitFor(async () => {
      const made = await driver.executeScript('return window.__e2eCalls');
      return made.some((call) => call.command === 'plugin:dialog|message') && made;
    }, 10000, 'the message dialog to be asked for');
    assert.deepEqual(calls.filter((call) => call.command !== 'plugin:event|listen').map((call) => call.command),
      ['save_project_file', 'plugin:dialog|message']);
    assert.deepEqual(calls.at(-1).args, { message: READ_ONLY, kind: 'error' });
    // The toolkit's dialog, titled with the product's name, stands beside the main window.
    await waitFor(() => windowTitles().filter((title) => title === 'Pelmoran Play').length > windowsBefore,
      10000, 'the message dialog on the display');

    const state = await projectState(driver);
    assert.equal(state.currentFile, show);
    assert.deepEqual(state.recentFiles, opened.recentFiles);
    assert.equal(readFileSync(show, 'utf8'), old);
  });
});
