// Presses of 100 sound cues through the real program: the page calls "play_audio" 100 times in one
// task, as the playback engine sends the cues of one step, and the sink's monitor is recorded.
// Each cue plays the same constant level, so a press shows at the monitor as a staircase of 100
// steps: its spread is the time from the first step to the last. Also the time from a single
// call to its first sample, against the anchor in the same run: the page sends an OSC datagram
// (through the program) to stream_anchor, which opens a new stream on its connected context.
// Quiet, then beside 8 busy processes. Prints the figures with the load average and writes them to
// build/real-program/press-spread-bench.json. Targets: every spread within 10 ms; single call to
// first sample median within 3 ms on a quiet machine.
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { after, before, it } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { ARTIFACTS, clockOffset, invoke, startProgram } from '../../tests/real-program/program.js';
import { channel, RECORD_RATE, soundingSpans, startRecording } from '../../tests/real-program/recording.js';
import { stereoWav } from '../../tests/real-program/show.js';
import { makeWorkFolder } from '../../tests/real-program/show_fixture.js';

const CUES = 100;
const ROUNDS = Number(process.env.ROUNDS ?? 15);
// Each voice's level: 100 of them stay well inside 16 bits.
const VOICE_LEVEL = 250;
const ANCHOR_LEVEL = 8000;
const ANCHOR = new URL('../../build/automation/bench/stream_anchor', import.meta.url).pathname;

const load = () => loadavg().map((value) => value.toFixed(1)).join(' ');
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const span = (values) => ({ min: Math.min(...values), median: median(values), max: Math.max(...values) });

let driver, anchor, anchorPort, sinkId;
const work = makeWorkFolder();
const file = work.file('level.wav');
before(async () => {
  writeFileSync(file, stereoWav(RECORD_RATE / 2, () => VOICE_LEVEL, RECORD_RATE));
  anchor = spawn(ANCHOR, [process.env.E2E_SINK, String(ANCHOR_LEVEL)], { stdio: ['pipe', 'pipe', 'inherit'] });
  anchorPort = await new Promise((resolve, reject) => {
    anchor.once('exit', (code) => reject(new Error(`stream_anchor ended (${code})`)));
    anchor.stdout.once('data', (chunk) => resolve(Number(String(chunk).trim())));
  });
  anchor.removeAllListeners('exit');
  driver = await startProgram();
  const hardware = await invoke(driver, 'get_available_hardware');
  sinkId = hardware.ok.find((device) => device.type === 'audio' && device.id.startsWith('audio-out-'))?.id;
  if (!sinkId) throw new Error(`no output among ${JSON.stringify(hardware.ok)}`);
  // Decoded into the cache, as an open of a show does for its sounds.
  const analysed = await invoke(driver, 'analyze_audio_file', { id: 'level', path: file });
  if (analysed.error) throw new Error(analysed.error);
  const played = await invoke(driver, 'play_audio', { deviceId: sinkId, filePath: file, sessionId: 'check', durationSecs: 0.3 });
  if (played.error) throw new Error(played.error);
  await sleep(700);
});
after(async () => {
  await driver?.quit();
  anchor?.stdin.end();
  work.remove();
});

/** Calls `play_audio` `count` times in one task of the page; gives the page's clock at the first call. */
function press(round, count) {
  return driver.executeScript(`const [deviceId, filePath, round, count] = arguments;
    const at = performance.timeOrigin + performance.now();
    for (let i = 0; i < count; i++) {
      window.__PELMORAN_BRIDGE__.invoke('play_audio', { deviceId, filePath, sessionId: 'press-' + round + '-' + i, durationSecs: 0.3 });
    }
    return at;`, sinkId, file, round, count);
}

function anchorCall() {
  return driver.executeScript(`const at = performance.timeOrigin + performance.now();
    window.__PELMORAN_BRIDGE__.invoke('send_osc_message', { host: '127.0.0.1', port: arguments[0], address: '/anchor', args: [] });
    return at;`, anchorPort);
}

/** Rounds of a 100-cue press, a single cue and an anchor sound; their figures from the recording. */
async function measure() {
  const offset = (await clockOffset(driver)).offset;
  const recording = await startRecording();
  const calls = [];
  // The first press after start-up is another matter (the program's outputs set themselves up).
  await press('warm', CUES);
  await sleep(700);
  for (let round = 0; round < ROUNDS; round++) {
    calls.push({ kind: 'press', at: (await press(round, CUES)) - offset });
    await sleep(800);
    calls.push({ kind: 'single', at: (await press(`single-${round}`, 1)) - offset });
    await sleep(800);
    calls.push({ kind: 'anchor', at: (await anchorCall()) - offset });
    await sleep(800);
  }
  const { samples, at } = await recording.stop();
  const left = channel(samples, 0);
  const spans = soundingSpans(left, VOICE_LEVEL / 2, RECORD_RATE / 20).slice(1);
  if (spans.length !== calls.length) {
    const seen = spans.map(([first, last]) => `${(at(first) - calls[0].at).toFixed(0)}+${(((last - first) / RECORD_RATE) * 1000).toFixed(0)}:${left[(first + last) >> 1]}`);
    throw new Error(`${spans.length} sounds for ${calls.length} calls: ${seen.join(' ')}`);
  }
  const figures = { spreadMs: [], singleMs: [], anchorMs: [] };
  spans.forEach(([first, last], i) => {
    const call = calls[i];
    const plateau = median(Array.from(left.subarray(first + (last - first) / 2, first + (last - first) / 2 + 480)));
    const step = call.kind === 'press' ? plateau / CUES : plateau;
    const onset = first;
    if (call.kind === 'press') {
      let full = first;
      while (full < last && left[full] < plateau - step / 2) full++;
      figures.spreadMs.push(((full - onset) / RECORD_RATE) * 1000);
    } else {
      figures[call.kind === 'single' ? 'singleMs' : 'anchorMs'].push(at(onset) - call.at);
    }
  });
  return figures;
}

function report(name, figures, loadBefore) {
  const f = (values) => `median ${median(values).toFixed(1)}, min ${Math.min(...values).toFixed(1)}, max ${Math.max(...values).toFixed(1)}`;
  console.log(`${name}: load average ${loadBefore} -> ${load()}`);
  console.log(`  spread of a 100-cue press at the monitor (ms): ${f(figures.spreadMs)} (target: every press <= 10)`);
  // Both carry the recorder's own delay, so their difference is the surer figure.
  console.log(`  call -> first sample from the page (ms): single cue ${f(figures.singleMs)}; anchor (new stream on a connected context) ${f(figures.anchorMs)}; ratio of medians ${(median(figures.singleMs) / median(figures.anchorMs)).toFixed(2)}, difference ${(median(figures.singleMs) - median(figures.anchorMs)).toFixed(1)}`);
  return { load: { before: loadBefore, after: load() }, spreadMs: span(figures.spreadMs), singleMs: span(figures.singleMs), anchorMs: span(figures.anchorMs), raw: figures };
}

it(`spreads and start latency of ${ROUNDS} presses of ${CUES} cues, quiet and beside 8 busy processes`, { timeout: 600000 }, async () => {
  const results = {};
  let loadBefore = load();
  results.quiet = report('as the machine is', await measure(), loadBefore);
  const busy = Array.from({ length: 8 }, () => spawn('sh', ['-c', 'while :; do :; done'], { stdio: 'ignore' }));
  try {
    await sleep(2000);
    loadBefore = load();
    results.busy = report('beside 8 busy processes', await measure(), loadBefore);
  } finally {
    for (const child of busy) child.kill('SIGKILL');
  }
  writeFileSync(`${ARTIFACTS}/press-spread-bench.json`, JSON.stringify(results, null, 2));
});
