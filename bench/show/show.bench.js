// Cue timing through the real program: 20 presses of a scene with cues at 0, 0.25, 0.5 and 1.0 s
// (sounds at 0 and 0.5 s on the null sink, OSC messages at 0.25 and 1.0 s). For each cue, the
// error between its timeline time, counted from the press as the page saw it, and its arrival at
// a UDP receiver (OSC) or its place in the recording of the sink's monitor (sound: where its
// content sits, from where the tone ends, and when it became audible). The sounds' spacing
// against the timeline's 0.5 s needs no clock but the recording's. Runs under tests/real-program/run.sh
// (see run.sh here); prints the distribution and writes it to build/real-program/show-bench.json.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { after, before, it } from 'node:test';
import { confirmPatchSetup, dashboardButton, isActive, openRecentShow, seedRecentShows } from '../../tests/real-program/operator.js';
import { ARTIFACTS, clockOffset, programPids, startProgram, waitFor } from '../../tests/real-program/program.js';
import { channel, RECORD_RATE, soundingSpans, startRecording } from '../../tests/real-program/recording.js';
import { prepareShow, toneWav } from '../../tests/real-program/show.js';
import { startOscReceiver } from '../../tests/real-program/services.js';

const CUES = [
  { time: 0, type: 'audio' },
  { time: 0.25, type: 'osc' },
  { time: 0.5, type: 'audio' },
  { time: 1.0, type: 'osc' },
];
const TONE_SECONDS = 0.2;
const PRESSES = 20;

let driver, receiver, folder;
before(async () => {
  folder = mkdtempSync(`${tmpdir()}/pelmoran-bench-`);
  receiver = await startOscReceiver();
  const { path, show } = prepareShow(folder, { oscPort: receiver.port, dmxPath: null });
  const scene = show.lists[0].nodes[0];
  scene.cues = CUES.map(({ time, type }, i) => ({
    id: `cue-${i}`,
    type,
    mediaId: `media-${i}`,
    startTimeSeconds: time,
    durationSeconds: type === 'audio' ? TONE_SECONDS : 0,
    ...(type === 'audio' && { settings: { volume: 100, pan: 0 } }),
  }));
  scene.manualDurationSeconds = 1.2;
  show.mediaLibrary = CUES.map(({ type }, i) => {
    if (type === 'osc') return { id: `media-${i}`, type, path: '', oscMessageData: { address: `/bench/${i}`, args: [] } };
    writeFileSync(`${folder}/tone-${i}.wav`, toneWav({ frequency: 440 * (i + 1), seconds: TONE_SECONDS }));
    return { id: `media-${i}`, type, path: `${folder}/tone-${i}.wav`, name: `tone ${i}` };
  });
  show.audioConfig.masterOutput = 'audio-out-0';
  writeFileSync(path, JSON.stringify(show, null, 2));
  driver = await startProgram();
  await seedRecentShows(driver, [path]);
  await openRecentShow(driver, path);
  await confirmPatchSetup(driver);
});
after(async () => {
  await driver?.quit();
  await waitFor(() => programPids().length === 0, 10000, 'the program to end').catch(() => {});
  await receiver?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

it(`times ${PRESSES} presses of a four-cue scene`, { timeout: 600000 }, async () => {
  const button = await dashboardButton(driver, 'Opening');
  const names = CUES.map(({ time, type }) => `${type}@${time}s`);
  const errors = Object.fromEntries([...names, 'audio heard@0s', 'audio heard@0.5s', 'audio spacing'].map((n) => [n, []]));
  const clock = await clockOffset(driver);
  const audioCues = CUES.filter((cue) => cue.type === 'audio');
  for (let press = 0; press < PRESSES; ++press) {
    receiver.received.length = 0;
    const recording = await startRecording();
    const pressedAt = await driver.executeScript(`
      const button = [...document.querySelectorAll('[data-testid="dashboard-content"] button')]
        .find((b) => b.textContent.trim() === 'Opening');
      const at = performance.timeOrigin + performance.now();
      button.click();
      return at;`);
    await waitFor(() => receiver.received.length === 2, 10000, 'both OSC cues of the press');
    await waitFor(async () => !(await isActive(button)), 10000, 'the run to end');
    const { samples, at } = await recording.stop();
    for (const message of receiver.received) {
      const i = Number(message.address.split('/').pop());
      errors[names[i]].push(message.at + clock.offset - pressedAt - CUES[i].time * 1000);
    }
    const spans = soundingSpans(channel(samples, 0), 0.05 * 16383, RECORD_RATE / 100);
    if (spans.length !== audioCues.length) throw new Error(`press ${press}: sounding stretches ${JSON.stringify(spans)}`);
    const pageTime = (frame) => at(frame) + clock.offset;
    spans.forEach(([start, end], k) => {
      const { time } = audioCues[k];
      errors[`audio@${time}s`].push(pageTime(end) - pressedAt - (time + TONE_SECONDS) * 1000);
      errors[`audio heard@${time}s`].push(pageTime(start) - pressedAt - time * 1000);
    });
    errors['audio spacing'].push(((spans[1][1] - spans[0][1]) / RECORD_RATE) * 1000 - (audioCues[1].time - audioCues[0].time) * 1000);
  }
  const report = { presses: PRESSES, clockRttMs: clock.rtt, errorsMs: {} };
  const lines = [`show bench: ${PRESSES} presses; page clock offset known to ±${(clock.rtt / 2).toFixed(2)} ms`];
  for (const [name, values] of Object.entries(errors)) {
    const sorted = [...values].sort((a, b) => a - b);
    const figures = { min: sorted[0], p50: percentile(sorted, 50), p90: percentile(sorted, 90), p99: percentile(sorted, 99), max: sorted.at(-1) };
    report.errorsMs[name] = figures;
    lines.push(`  ${name.padEnd(17)} error ms ` + Object.entries(figures).map(([k, v]) => `${k} ${v.toFixed(2)}`).join(', '));
  }
  writeFileSync(`${ARTIFACTS}/show-bench.json`, JSON.stringify(report, null, 2));
  console.log(lines.join('\n'));
});
