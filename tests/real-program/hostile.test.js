// Hostile input through the real program's bridge, as a hostile page would send it: special files
// and huge files as show documents, NUL bytes in paths and device ids, a looping link as the save
// target, and a command name that tries to forge a record in "pelmoran.log".
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, lstatSync, readFileSync, symlinkSync, truncateSync, writeFileSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { APP_DATA, invoke, startProgram } from './program.js';
import { makeWorkFolder } from './show_fixture.js';

describe('hostile input through the bridge', { timeout: 90000 }, () => {
  let driver;
  const work = makeWorkFolder();

  before(async () => {
    driver = await startProgram();
  });
  after(async () => {
    await driver?.quit();
    work.remove();
  });

  const greets = async () =>
    assert.deepEqual(await invoke(driver, 'greet', { name: 'still here' }), {
      ok: "Hello, still here! You've been greeted from Vesk!",
    });

  it('answers at once for a show that is a pipe, a device or far too large, and the window goes on', async () => {
    const pipe = work.file('pipe.pelmp');
    execFileSync('mkfifo', [pipe]);
    const sparse = work.file('huge.pelmp');
    writeFileSync(sparse, '');
    truncateSync(sparse, 3 * 1024 ** 3);
    const cases = [
      [pipe, 'Failed to read project: not a regular file'],
      ['/dev/zero', 'Failed to read project: not a regular file'],
      [sparse, 'Failed to read project: the file is larger than 256 MiB'],
    ];
    for (const [path, error] of cases) {
      const started = Date.now();
      assert.deepEqual(await invoke(driver, 'load_project_file', { path }), { error }, path);
      assert.ok(Date.now() - started < 5000, `${path} answered after ${Date.now() - started} ms`);
      await greets();
    }
  });

  it('refuses a NUL byte in a path or device id and touches no file', async () => {
    writeFileSync(work.file('ok.pelmd'), '{}');
    const nul = (command, key) => `invalid argument \`${key}\` for command \`${command}\`: contains a NUL byte`;
    const cases = [
      ['load_project_file', { path: work.file('ok.pelmd\0.zzz') }, nul('load_project_file', 'path')],
      ['save_project_file', { path: work.file('nul.pelmd\0evil'), contents: 'x' }, nul('save_project_file', 'path')],
      ['analyze_audio_file', { id: 'a', path: work.file('ok.pelmd\0.wav') }, nul('analyze_audio_file', 'path')],
      ['send_dmx', { sourceId: 'serial-/dev/ptmx\0x', universe: 1, data: [0] }, nul('send_dmx', 'sourceId')],
    ];
    for (const [command, args, error] of cases) {
      assert.deepEqual(await invoke(driver, command, args), { error }, command);
    }
    assert.ok(!existsSync(work.file('nul.pelmd')), 'no file written under the cut name');
  });

  it('refuses to save onto a link loop and keeps the links', async () => {
    symlinkSync(work.file('loop-b.pelmd'), work.file('loop-a.pelmd'));
    symlinkSync(work.file('loop-a.pelmd'), work.file('loop-b.pelmd'));
    assert.deepEqual(await invoke(driver, 'save_project_file', { path: work.file('loop-a.pelmd'), contents: '{}' }), {
      error: 'Failed to save project: Too many levels of symbolic links (os error 40)',
    });
    assert.ok(lstatSync(work.file('loop-a.pelmd')).isSymbolicLink());
  });

  it('keeps a command name with line breaks inside one record of "pelmoran.log"', async () => {
    const forged = '2026-01-01 00:00:00.000 [ERROR] [SYS] forged by the page';
    const name = `greet\n${forged}\r\n`;
    assert.deepEqual(await invoke(driver, name, {}), { error: `Command ${name} not found` });
    await greets(); // the name's record is written before this answer
    const lines = readFileSync(`${APP_DATA}/pelmoran.log`, 'utf8').split('\n');
    assert.ok(!lines.some((line) => line.startsWith(forged)), 'no forged record');
    assert.ok(lines.some((line) => line.endsWith(`[TRACE] [SYS] invoke greet\\n${forged}\\r\\n`)), 'the escaped record');
  });
});
