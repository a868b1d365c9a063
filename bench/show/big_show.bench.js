// Big shows through the real program: a 36 MB show (waveforms kept in the document) opened and
// saved through the page's project store while the page calls "greet" every 10 ms and a 2 s loop
// of OSC cues 1 s apart plays; then a 100 MB show opened. The anchor, in the same run and page, is
// the page's own JSON.parse plus JSON.stringify(…, null, 2) of the same show. Prints the figures
// with the load average and writes them to build/real-program/big-show-bench.json. Targets: no
// call held and no cue off by more than 50 and 10 ms, save plus open within 3x the anchor, the
// 100 MB open under 3 s.
import { loadavg } from 'node:os';
import { writeFileSync } from 'node:fs';
import { after, before, it } from 'node:test';
import { dashboardButton, waitForDashboard } from '../../tests/real-program/operator.js';
import {
  ARTIFACTS, callProject, longestPingWaits, startCallPings, startProgram, stopCallPings, waitFor,
} from '../../tests/real-program/program.js';
import { startOscReceiver } from '../../tests/real-program/services.js';
import { bigShowDocument, makeWorkFolder } from '../../tests/real-program/show_fixture.js';

const ROUNDS = 3;
const PASS_MS = 1000;
const clock = () => performance.timeOrigin + performance.now();
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const load = () => loadavg().map((value) => value.toFixed(1)).join(' ');

let driver, receiver;
const work = makeWorkFolder();
before(async () => {
  receiver = await startOscReceiver();
  driver = await startProgram();
  await driver.manage().setTimeouts({ script: 120000 });
});
after(async () => {
  await driver?.quit();
  await receiver?.stop();
  work.remove();
});

/** The anchor: the page parses and writes the show's text itself (the best of three each). */
function anchor(path) {
  return driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    window.__PELMORAN_BRIDGE__.invoke('load_project_file', { path: arguments[0] }).then((text) => {
      let parse = Infinity, stringify = Infinity;
      for (let i = 0; i < 3; i++) {
        let t = performance.now();
        const document = JSON.parse(text);
        parse = Math.min(parse, performance.now() - t);
        t = performance.now();
        JSON.stringify(document, null, 2);
        stringify = Math.min(stringify, performance.now() - t);
      }
      done({ parse, stringify, length: text.length });
    }, (error) => done({ error: String(error) }));`, path);
}

/** Each 1 s grid point of the loop from `from` to `to`: how far its cue was (Infinity: none near). */
function cueErrors(grid, from, to) {
  const errors = [];
  for (let k = Math.ceil((from - grid) / PASS_MS); grid + k * PASS_MS <= to; k++) {
    const due = grid + k * PASS_MS;
    const near = receiver.received.map(({ at }) => at - due).filter((error) => Math.abs(error) < PASS_MS / 2);
    errors.push(near.length === 1 ? near[0] : Infinity);
  }
  return errors;
}

async function timed(work) {
  await startCallPings(driver);
  const from = clock();
  const value = await work();
  const to = clock();
  const pings = longestPingWaits(await stopCallPings(driver));
  if (value.ok !== true) throw new Error(`the store answered ${JSON.stringify(value)}`);
  return { from, to, ms: to - from, ...pings };
}

it('opens and saves a 36 MB show, and opens a 100 MB one', { timeout: 900000 }, async () => {
  const loadBefore = load();
  const path = work.file('Big.pelmd');
  writeFileSync(path, JSON.stringify(bigShowDocument({ port: receiver.port, megabytes: 36 }), null, 2));
  const reference = await anchor(path);
  if (reference.error) throw new Error(reference.error);

  const opens = [];
  const saves = [];
  const cueRuns = [];
  opens.push(await timed(() => callProject(driver, 'loadProject', path)));
  await waitForDashboard(driver);
  await (await dashboardButton(driver, 'Loop')).click();
  await waitFor(() => receiver.received.length >= 4, 10000, 'four cues of the loop');
  const grid = Math.min(...receiver.received.slice(1, 4).map(({ at }, index) => at - (index + 1) * PASS_MS));
  for (let round = 0; round < ROUNDS; round++) {
    const save = await timed(() => callProject(driver, 'saveProject'));
    saves.push(save);
    await waitFor(() => receiver.received.some(({ at }) => at > save.to + PASS_MS), 5000, 'a cue after the save');
    cueRuns.push(cueErrors(grid, save.from, save.to + PASS_MS / 2));
  }
  for (let round = 1; round < ROUNDS; round++) opens.push(await timed(() => callProject(driver, 'loadProject', path)));

  const hundred = work.file('Hundred.pelmd');
  writeFileSync(hundred, JSON.stringify(bigShowDocument({ port: receiver.port, megabytes: 100 }), null, 2));
  const hundredOpen = await timed(() => callProject(driver, 'loadProject', hundred));

  const cueErrorsMs = cueRuns.flat();
  const anchorMs = reference.parse + reference.stringify;
  const result = {
    megabytes: reference.length / 1e6,
    anchor: { parseMs: reference.parse, stringifyMs: reference.stringify },
    openMs: opens.map((o) => o.ms),
    saveMs: saves.map((s) => s.ms),
    ratio: (median(saves.map((s) => s.ms)) + median(opens.map((o) => o.ms))) / anchorMs,
    longestCallHeldMs: Math.max(...opens.map((o) => o.held), ...saves.map((s) => s.held)),
    longestPageGapMs: Math.max(...opens.map((o) => o.gap), ...saves.map((s) => s.gap)),
    worstCueDuringSaveMs: Math.max(...cueErrorsMs.map(Math.abs)),
    cuesDuringSaves: cueErrorsMs.length,
    hundredMegabyteOpenMs: hundredOpen.ms,
    hundredMegabyteOpenHeldMs: hundredOpen.held,
    load: { before: loadBefore, after: load() },
  };
  const f = (ms) => ms.toFixed(0);
  console.log(`big show ${result.megabytes.toFixed(1)} MB, load average ${loadBefore} -> ${result.load.after}`);
  console.log(`  anchor: JSON.parse ${f(reference.parse)} ms + JSON.stringify ${f(reference.stringify)} ms = ${f(anchorMs)} ms`);
  console.log(`  open ${result.openMs.map(f).join(', ')} ms; save ${result.saveMs.map(f).join(', ')} ms; (median save + median open) / anchor = ${result.ratio.toFixed(2)} (target <= 3)`);
  console.log(`  longest call held ${f(result.longestCallHeldMs)} ms (target <= 50), longest the page went without an answer ${f(result.longestPageGapMs)} ms`);
  console.log(`  worst of ${result.cuesDuringSaves} loop cues during the saves ${f(result.worstCueDuringSaveMs)} ms off (target <= 10)`);
  console.log(`  100 MB show opened in ${f(hundredOpen.ms)} ms (target < 3000), calls held up to ${f(hundredOpen.held)} ms`);
  writeFileSync(`${ARTIFACTS}/big-show-bench.json`, JSON.stringify(result, null, 2));
});
