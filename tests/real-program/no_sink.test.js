// A sound server without sinks, through the real program: at start-up (a machine whose only
// interface is not plugged in yet) and mid-show (the last interface unplugged, then "Scan
// Hardware" and a cue to the id it had). The program keeps running and lists no audio output, a
// cue fails with "Audio device not found", and once the sink is back a scan lists it and a cue on
// it is heard.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, describe, it } from 'node:test';
import { APP_DATA, invoke, programPids, startProgram, waitFor } from './program.js';
import { channel, peak, startRecording } from './recording.js';
import { makeWorkFolder, writeWav } from './show_fixture.js';

const SINK = process.env.E2E_SINK;
const LOG = `${APP_DATA}/pelmoran.log`;
// The sink as scripts/sound-server made it.
const SINK_MODULE = ['module-null-sink', `sink_name=${SINK}`, 'rate=48000', 'channels=2', 'format=s16le'];

function sinkModule() {
  const modules = execFileSync('pactl', ['list', 'short', 'modules'], { encoding: 'utf8' });
  return modules.split('\n').find((line) => line.includes('module-null-sink') && line.includes(`sink_name=${SINK} `))?.split('\t')[0];
}
function unloadSink() {
  const module = sinkModule();
  if (module !== undefined) execFileSync('pactl', ['unload-module', module]);
}
function loadSink() {
  if (sinkModule() === undefined) execFileSync('pactl', ['load-module', ...SINK_MODULE]);
}
const logLength = () => (existsSync(LOG) ? readFileSync(LOG, 'utf8').length : 0);
const logSince = (from) => (existsSync(LOG) ? readFileSync(LOG, 'utf8').slice(from) : '');
const audioOutputs = (hardware) => hardware.ok.filter((device) => device.id.startsWith('audio-out-'));

describe('a sound server without sinks', { timeout: 120000 }, () => {
  let driver;
  const work = makeWorkFolder();
  const tone = work.file('tone.wav');

  before(async () => {
    writeWav(tone, [[0.5, 0.5]]);
    unloadSink();
    driver = await startProgram();
  });
  after(async () => {
    loadSink();
    await driver?.quit();
    work.remove();
  });

  it('keeps running from a start-up without a sink, lists no audio output and fails a cue with its text', async () => {
    const hardware = await invoke(driver, 'get_available_hardware');
    assert.deepEqual(audioOutputs(hardware), []);
    assert.ok(hardware.ok.length >= 4, JSON.stringify(hardware));
    assert.deepEqual(await invoke(driver, 'analyze_audio_file', { id: 'tone', path: tone }).then((answer) => 'ok' in answer), true);
    const from = logLength();
    assert.deepEqual(await invoke(driver, 'play_audio', { deviceId: 'audio-out-0', filePath: tone, sessionId: 'no-sink', durationSecs: 0.3 }), { ok: null });
    await waitFor(() => logSince(from).includes('Audio device not found'), 5000, 'the cue\'s failure in the log');
    await sleep(3000); // start-up, its listing and its outputs are long over
    assert.equal(programPids().length, 1, 'the program ended');
    assert.deepEqual(await invoke(driver, 'greet', { name: 'still here' }).then((answer) => 'ok' in answer), true);
  });

  it('lists the sink once it is back and plays on it', async () => {
    loadSink();
    const hardware = await invoke(driver, 'get_available_hardware');
    const outputs = audioOutputs(hardware);
    assert.deepEqual(outputs.map((device) => [device.id, device.name]), [['audio-out-0', 'Null Output']]);
    const recorder = await startRecording();
    assert.deepEqual(await invoke(driver, 'play_audio', { deviceId: 'audio-out-0', filePath: tone, sessionId: 'back', durationSecs: 0.4 }), { ok: null });
    await sleep(1500);
    const { samples } = await recorder.stop();
    assert.ok(peak(channel(samples, 0), 0, samples.length) > 8000, 'the cue on the sink that came back was not heard');
  });

  it('keeps running when the last sink goes away mid-show, scanned and cued again', async () => {
    unloadSink();
    const from = logLength();
    assert.deepEqual(await invoke(driver, 'play_audio', { deviceId: 'audio-out-0', filePath: tone, sessionId: 'gone', durationSecs: 0.3 }), { ok: null });
    assert.deepEqual(audioOutputs(await invoke(driver, 'get_available_hardware')), []);
    assert.deepEqual(await invoke(driver, 'play_audio', { deviceId: 'audio-out-0', filePath: tone, sessionId: 'gone-2', durationSecs: 0.3 }), { ok: null });
    await waitFor(() => logSince(from).includes('Audio device not found'), 5000, 'the cue\'s failure in the log');
    await sleep(2000);
    assert.equal(programPids().length, 1, 'the program ended');
  });
});
