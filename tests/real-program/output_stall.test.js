// The program's standard output and error where nobody takes them: a pipe nobody reads (a paused
// terminal, a stuck log collector) and a full device. Commands must go on answering and DMX frames
// must go on reaching the interface; what the streams lose is told in "pelmoran.log".
import assert from 'node:assert/strict';
import { chmodSync, closeSync, constants, existsSync, openSync, readFileSync, readSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, describe, it } from 'node:test';
import { APP_DATA, BINARY, invoke, programPids, startProgram, waitFor } from './program.js';
import { startDmxInterface } from './services.js';
import { makeWorkFolder, writeWav } from './show_fixture.js';

const FRAME_BYTES = 518;
const LOG = `${APP_DATA}/pelmoran.log`;

function launcher(work, name, redirection) {
  const path = work.file(name);
  writeFileSync(path, `#!/bin/sh\nexec '${BINARY}' "$@" ${redirection}\n`);
  chmodSync(path, 0o755);
  return path;
}

const logText = () => (existsSync(LOG) ? readFileSync(LOG, 'utf8') : '');

// Sends a frame every 22 ms from the page, as a show's lighting does, counting the answers.
const START_FRAMES = `
  const done = arguments[arguments.length - 1];
  window.__frames = { answered: 0, failed: 0 };
  window.__frameTimer = setInterval(() => {
    window.__PELMORAN_BRIDGE__.invoke('send_dmx', { sourceId: arguments[0], universe: 1, data: [255] })
      .then(() => window.__frames.answered++, () => window.__frames.failed++);
  }, 22);
  done(true);`;

// Calls whose trace records are 16 KiB each: far more than a pipe and the sink's queue hold.
const FLOOD = `
  const done = arguments[arguments.length - 1];
  const name = 'x'.repeat(16000);
  const calls = [];
  for (let i = 0; i < 60; i++) calls.push(window.__PELMORAN_BRIDGE__.invoke(name, {}).then(() => 'ok', () => 'refused'));
  Promise.all(calls).then(done);`;

describe('standard output on a pipe nobody reads', { timeout: 120000 }, () => {
  const work = makeWorkFolder();
  const fifo = work.file('stdout.fifo');
  let driver, dmx, reader;

  before(async () => {
    execFileSync('mkfifo', [fifo]);
    // The read end is held open and never read until the test says so.
    reader = openSync(fifo, constants.O_RDONLY | constants.O_NONBLOCK);
    dmx = await startDmxInterface();
    driver = await startProgram(launcher(work, 'stdout-unread', `>'${fifo}'`));
  });
  after(async () => {
    await driver?.quit();
    await dmx?.stop();
    if (reader !== undefined) closeSync(reader);
    work.remove();
  });

  it('keeps answering and sending frames, drops and counts the lines, and says how many', async (t) => {
    await driver.executeAsyncScript(START_FRAMES, `serial-${dmx.path}`);
    await waitFor(() => dmx.written().length >= 10 * FRAME_BYTES, 10000, 'the first frames');

    const flood = await driver.executeAsyncScript(FLOOD);
    assert.equal(flood.length, 60);
    await waitFor(() => logText().includes('Lines to standard output are dropped and counted'), 10000, 'the record of the first dropped line');

    // Two seconds with standard output full: the interface still gets its frames and a command answers.
    const before = dmx.written().length;
    const started = Date.now();
    assert.match((await invoke(driver, 'greet', { name: 'stalled' })).ok ?? '', /^Hello, stalled!/);
    await sleep(2000);
    const frames = (dmx.written().length - before) / FRAME_BYTES;
    const seconds = (Date.now() - started) / 1000;
    // 22 ms frames give 90 in two seconds; a third of that is far from a stall and safe under load.
    assert.ok(frames >= 30, `${frames} frames in ${seconds} s with standard output full`);
    const counts = await driver.executeScript('return window.__frames');
    assert.equal(counts.failed, 0);

    // Read again: the lines that were kept arrive, and the count of the dropped ones is recorded.
    const buffer = Buffer.alloc(1 << 16);
    let output = '';
    await waitFor(() => {
      for (;;) {
        let n = 0;
        try {
          n = readSync(reader, buffer, 0, buffer.length, null);
        } catch (error) {
          if (error.code !== 'EAGAIN') throw error;
        }
        if (n <= 0) break;
        output += buffer.subarray(0, n).toString('latin1');
      }
      return /Lines to standard output are taken again: [1-9]\d* lines were dropped/.test(output);
    }, 20000, 'the count of the dropped lines on standard output');
    const count = /taken again: (\d+) lines were dropped/.exec(logText());
    assert.ok(count, 'the count is in pelmoran.log');
    assert.ok(Number(count[1]) > 0);
    t.diagnostic(`${frames} frames in ${seconds} s with standard output full; ${count[1]} lines dropped`);
    await driver.executeScript('clearInterval(window.__frameTimer)');
  });
});

describe('standard output and error on a full device', { timeout: 120000 }, () => {
  const work = makeWorkFolder();
  let driver;

  before(async () => {
    driver = await startProgram(launcher(work, 'streams-full', '>/dev/full 2>/dev/full'));
  });
  after(async () => {
    await driver?.quit();
    work.remove();
  });

  it('a cue to a missing device fails into the log and the program goes on', async () => {
    const pids = programPids();
    assert.equal(pids.length, 1);
    const tone = work.file('tone.wav');
    writeWav(tone, [[1, 0.5]]);
    assert.equal((await invoke(driver, 'analyze_audio_file', { id: 'tone', path: tone })).ok?.duration_secs, 1);
    // The playback thread writes "Audio device not found" to standard error, which takes nothing.
    // Earlier test files' programs may have logged the same failure into this log.
    const failures = () => logText().split('[ERROR] [AUDIO] Audio device not found').length;
    const earlier = failures();
    const answer = await invoke(driver, 'play_audio', { deviceId: 'audio-out-999', filePath: tone, sessionId: 'lost-cue' });
    assert.deepEqual(answer, { ok: null });
    await waitFor(() => failures() > earlier, 10000, 'the failure in pelmoran.log');
    assert.match(logText(), /Lines to standard error are dropped and counted: No space left on device/);
    // Still the same process, still answering.
    await sleep(500);
    assert.deepEqual(programPids(), pids);
    assert.match((await invoke(driver, 'greet', { name: 'full' })).ok ?? '', /^Hello, full!/);
  });
});
