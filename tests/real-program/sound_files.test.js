// Sound files that cannot be read, through the real program: a show whose sound files include two
// FIFOs and two files whose open stalls (as on a hung network share) still gets its good files
// analysed and heard. The FIFOs are answered at once with a clear error; a cue of a stalled file
// waits for its analysis and is heard once the file comes back, where the timeline is.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, describe, it } from 'node:test';
import { openRecentShow } from './operator.js';
import { invoke, projectState, startProgram, waitFor, waitForPage } from './program.js';
import { RECORD_RATE, channel, peak, soundingSpans, startRecording } from './recording.js';
import { makeWorkFolder, showDocument, stallOpens, writeShow, writeWav } from './show_fixture.js';

const GOOD = 10;
// The stalled files rise a step each second, so the level heard tells the position played.
const STEPS = [0.1, 0.2, 0.3, 0.4, 0.5, 0.6];

describe('a show with FIFOs and stalled files among its sound files', { timeout: 120000 }, () => {
  let driver;
  let stalled;
  let sinkId;
  const work = makeWorkFolder();
  const showPath = work.file('Hung Share.pelmp');
  const good = Array.from({ length: GOOD }, (_, i) => work.file(`good-${i}.wav`));
  const fifos = [work.file('fifo-a.wav'), work.file('fifo-b.wav')];
  const slow = [work.file('slow-a.wav'), work.file('slow-b.wav')];
  const item = (path, i) => ({ id: `media-${i}`, type: 'audio', path, name: path.split('/').at(-1) });

  before(async () => {
    for (const path of good) writeWav(path, [[1, 0.5]]);
    for (const path of slow) writeWav(path, STEPS.map((level) => [1, level]));
    for (const path of fifos) execFileSync('mkfifo', [path]);
    writeShow(showPath, showDocument({ mediaLibrary: [...fifos, ...slow, ...good].map(item) }));
    // Both stall from the start: on this machine's analysis pool they take every thread it has.
    stalled = await stallOpens(slow);
    driver = await startProgram();
    const hardware = await invoke(driver, 'get_available_hardware');
    sinkId = hardware.ok.find((device) => device.type === 'audio' && device.id.startsWith('audio-out-'))?.id;
    assert.ok(sinkId, `no output device among ${JSON.stringify(hardware.ok)}`);
    await driver.executeScript('localStorage.setItem("pelmoran_recent_files", arguments[0])', JSON.stringify([showPath]));
    await driver.navigate().refresh();
    await waitForPage(driver);
  });
  after(async () => {
    await stalled?.release();
    await driver?.quit();
    work.remove();
  });

  it('answers a FIFO at once with a clear error', async () => {
    for (const path of fifos) {
      const started = Date.now();
      assert.deepEqual(await invoke(driver, 'analyze_audio_file', { id: 'fifo', path }), { error: 'Not a regular file: a named pipe' });
      assert.ok(Date.now() - started < 2000, `${path} answered after ${Date.now() - started} ms`);
    }
  });

  it('analyses every good file of the show while the stalled ones hang, and plays them', async () => {
    await openRecentShow(driver, showPath);
    const analysed = (library) => good.every((path) => library.find((entry) => entry.path === path)?.waveform?.length === 500);
    let library;
    await waitFor(async () => analysed(({ mediaLibrary: library } = await projectState(driver)).mediaLibrary ?? library), 30000,
      'the good files\' waveforms').catch((error) => {
      throw new Error(`${error.message}; waveform lengths ${JSON.stringify(library?.map((entry) => [entry.name, entry.waveform?.length]))}`);
    });
    const recorder = await startRecording();
    for (const [i, path] of good.slice(0, 2).entries())
      assert.deepEqual(await invoke(driver, 'play_audio', { deviceId: sinkId, filePath: path, sessionId: `good-${i}`, durationSecs: 0.3 }), { ok: null });
    await new Promise((resolve) => setTimeout(resolve, 1500));
    const { samples } = await recorder.stop();
    const heard = soundingSpans(channel(samples, 0), 1000);
    assert.ok(heard.length >= 1 && heard[0][1] - heard[0][0] > RECORD_RATE / 10, `the good files were not heard: ${JSON.stringify(heard)}`);
  });

  it('holds a cue of a stalled file until the file is back, then plays it where the timeline is', async () => {
    const recorder = await startRecording();
    assert.deepEqual(await invoke(driver, 'play_audio', { deviceId: sinkId, filePath: slow[0], sessionId: 'stalled', durationSecs: 5 }), { ok: null });
    const pressed = Date.now();
    await new Promise((resolve) => setTimeout(resolve, 1500));
    await stalled.release();
    await waitFor(async () => (await projectState(driver)).mediaLibrary.filter((entry) => slow.includes(entry.path) && entry.waveform?.length === 600).length === 2,
      30000, 'the stalled files\' waveforms');
    await new Promise((resolve) => setTimeout(resolve, Math.max(0, 5500 - (Date.now() - pressed))));
    const { samples, at } = await recorder.stop();
    const heard = soundingSpans(channel(samples, 0), 1000);
    assert.equal(heard.length, 1, `heard ${JSON.stringify(heard)}`);
    const [from, to] = heard[0];
    // Silent while the file hung; then heard from the position the time since the press gives,
    // to the cue's end 5 s after the press.
    const startMs = at(from) - pressed;
    assert.ok(startMs > 1400, `heard ${startMs} ms after the press, while the file hung`);
    assert.ok(Math.abs(at(to) - pressed - 5000) < 300, `ended ${at(to) - pressed} ms after the press`);
    const level = peak(channel(samples, 0), from, RECORD_RATE / 50) / 32768;
    const near = [-100, 0, 100].map((ms) => STEPS[Math.floor((startMs + ms) / 1000)]);
    assert.ok(near.some((step) => Math.abs(step - level) < 0.01), `level ${level} at ${startMs} ms into the file, not one of ${near}`);
  });
});
