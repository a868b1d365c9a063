// What a file's sound becomes on the way to the sink, through the real program and recorded at the
// sink's monitor: a 96 kHz file's ultrasonic tone folds back into nothing on the 48 kHz sink, and
// on a mono sink every file channel is heard (a stereo file as the mean of both sides, a cue panned
// hard right at the constant-power law's level).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, describe, it } from 'node:test';
import { invoke, startProgram } from './program.js';
import { channel, peak, RECORD_RATE, soundingSpans, startRecording } from './recording.js';
import { makeWorkFolder, writePcmWav } from './show_fixture.js';

const HALF_SCALE = 16384;

// Interleaved samples of `seconds` of a tone per channel (hertz, or 0 for silence) at half of full
// scale, faded in and out over 10 ms so that its edges add no clicks of their own.
function tones(rate, seconds, hertz) {
  const frames = Math.round(seconds * rate);
  const fade = Math.round(0.01 * rate);
  const out = [];
  for (let i = 0; i < frames; ++i) {
    const envelope = Math.min(1, i / fade, (frames - 1 - i) / fade);
    for (const f of hertz) out.push(f === 0 ? 0 : Math.round(HALF_SCALE * envelope * Math.sin((2 * Math.PI * f * i) / rate)));
  }
  return out;
}

async function recordCues(driver, sink, cues) {
  for (const { filePath } of cues) {
    const analysed = await invoke(driver, 'analyze_audio_file', { id: filePath, path: filePath });
    assert.ok('ok' in analysed, JSON.stringify(analysed));
  }
  const recorder = await startRecording(sink);
  for (const cue of cues) {
    assert.deepEqual(await invoke(driver, 'play_audio', cue), { ok: null });
    await sleep(1200);
  }
  const { samples } = await recorder.stop();
  return channel(samples, 0);
}

describe('a file\'s sound on the sink', { timeout: 120000 }, () => {
  const work = makeWorkFolder();
  let driver, monoModule;

  before(async () => {
    driver = await startProgram();
  });
  after(async () => {
    if (monoModule !== undefined) execFileSync('pactl', ['unload-module', monoModule]);
    await driver?.quit();
    work.remove();
  });

  it('keeps a 96 kHz file\'s 30 kHz tone out of the 48 kHz sink, on a file\'s first cue and on the next', async () => {
    // Half a second of 30 kHz, then 0.3 s of 1 kHz that shows the cue was played.
    const file = work.file('ultrasonic.wav');
    writePcmWav(file, 96000, 2, [...tones(96000, 0.5, [30000, 30000]), ...tones(96000, 0.3, [1000, 1000])]);
    const cue = (sessionId) => ({ deviceId: 'audio-out-0', filePath: file, sessionId });
    const left = await recordCues(driver, process.env.E2E_SINK, [cue('ultrasonic-1'), cue('ultrasonic-2')]);
    // The 1 kHz part alone is heard, each time, and before it, while the file holds its steady
    // 30 kHz tone, nothing above one step of 16 bits (-90 dBFS). A cue that starts into the tone
    // (a first cue may start a little into its file) cuts it in: its onset has sidebands in
    // hearing for a few milliseconds, outside what is checked.
    const parts = soundingSpans(left, 0.05 * HALF_SCALE).filter(([from, to]) => to - from > 0.1 * RECORD_RATE);
    assert.equal(parts.length, 2, `sounding stretches at frames ${JSON.stringify(parts)}`);
    for (const [from, to] of parts) {
      const seconds = (to - from + 1) / RECORD_RATE;
      assert.ok(seconds > 0.27 && seconds < 0.32, `a stretch of ${seconds.toFixed(3)} s heard instead of 0.3 s`);
      assert.ok(peak(left, from, to - from) > 0.9 * HALF_SCALE, 'the 1 kHz part lost its level');
      const [steady, length] = [from - Math.round(0.25 * RECORD_RATE), Math.round(0.2 * RECORD_RATE)];
      assert.ok(peak(left, steady, length) <= 1, `the 30 kHz tone came out at ${peak(left, steady, length)}`);
    }
  });

  it('on a mono sink hears a stereo file\'s right side at half its level and a stereo cue panned hard right', async () => {
    monoModule = execFileSync(
      'pactl',
      ['load-module', 'module-null-sink', 'sink_name=pelmoran_mono', 'rate=48000', 'channels=1', 'sink_properties=device.description=MonoSink'],
      { encoding: 'utf8' },
    ).trim();
    const mono = (await invoke(driver, 'get_available_hardware')).ok.find((entry) => entry.name === 'MonoSink' && entry.id.startsWith('audio-out-'));
    assert.ok(mono, 'the mono sink is not listed');
    const right = work.file('right.wav');
    writePcmWav(right, 48000, 2, tones(48000, 0.3, [0, 441]));
    const both = work.file('both.wav');
    writePcmWav(both, 48000, 2, tones(48000, 0.3, [441, 441]));
    const left = await recordCues(driver, 'pelmoran_mono', [
      { deviceId: mono.id, filePath: right, sessionId: 'right-only' },
      { deviceId: mono.id, filePath: both, sessionId: 'hard-right', pan: 100 },
    ]);
    const spans = soundingSpans(left, 0.05 * HALF_SCALE);
    assert.equal(spans.length, 2, `sounding stretches at frames ${JSON.stringify(spans)}`);
    // The mean of silence and the right side; a stereo file panned hard right has its right side
    // at 1.414 times its level and nothing on the left, halved by the mean.
    const expected = [0.5 * HALF_SCALE, (Math.SQRT2 / 2) * HALF_SCALE];
    spans.forEach(([from, to], i) => {
      const level = peak(left, from, to - from);
      assert.ok(Math.abs(level - expected[i]) < 0.05 * expected[i], `cue ${i + 1} peaks at ${level}, not ${expected[i].toFixed(0)}`);
    });
  });
});
