// A show of tens of megabytes (waveforms kept in the document) through the real program: opening
// and saving it hold no other call and no cue of a running loop; a slow disk (fsync sleeps) delays
// only the save itself, two saves of one file land in order; a SIGTERM during a save lets it finish
// and leaves no temporary file beside the show.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { dashboardButton, waitForDashboard } from './operator.js';
import { callProject, invoke, longestPingWaits, programPids, startCallPings, startProgram, stopCallPings, waitFor } from './program.js';
import { startOscReceiver } from './services.js';
import { bigShowDocument, makeWorkFolder, mountSlowDisk, showDocument } from './show_fixture.js';

const PASS_MS = 1000;
// Far less than the whole save or open of a big show takes, more than a loaded machine's scheduling.
const HELD_MS = 250;

const clock = () => performance.timeOrigin + performance.now();

/** The loop's grid (cues 1 s apart) from the cues seen so far: the earliest fit of the first few. */
function gridOf(received) {
  return Math.min(...received.slice(1, 4).map(({ at }, index) => at - (index + 1) * PASS_MS));
}

/** How far each grid point from `from` to `to` was from its cue (Infinity where none came near). */
function cueErrors(received, grid, from, to) {
  const errors = [];
  for (let k = Math.ceil((from - grid) / PASS_MS); grid + k * PASS_MS <= to; k++) {
    const due = grid + k * PASS_MS;
    const near = received.map(({ at }) => at - due).filter((error) => Math.abs(error) < PASS_MS / 2);
    errors.push(near.length === 1 ? near[0] : Infinity);
  }
  return errors;
}

/** Runs `work` while the page pings and the loop plays; gives the waits and the loop's cue errors. */
async function whileLoopPlays(driver, receiver, work) {
  const grid = gridOf(receiver.received);
  await startCallPings(driver);
  const from = clock();
  const value = await work();
  const to = clock();
  const pings = longestPingWaits(await stopCallPings(driver));
  // The cue due next after the work must come too.
  await waitFor(() => receiver.received.some(({ at }) => at > to + PASS_MS), 5000, 'a cue after the work');
  const errors = cueErrors(receiver.received, grid, from, to + PASS_MS / 2);
  return { value, ms: to - from, pings, worstCue: Math.max(...errors.map(Math.abs)), cues: errors.length };
}

const figures = ({ ms, pings, worstCue, cues }) =>
  `${ms.toFixed(0)} ms; pings held ${pings.held.toFixed(0)} ms, apart ${pings.gap.toFixed(0)} ms; worst of ${cues} cues ${worstCue.toFixed(0)} ms`;

describe('a big show', { timeout: 300000 }, () => {
  let driver;
  let receiver;
  const work = makeWorkFolder();

  before(async () => {
    receiver = await startOscReceiver();
    driver = await startProgram();
  });
  after(async () => {
    await driver?.quit();
    await receiver?.stop();
    work.remove();
  });

  it('opens and saves a 24 MB show holding no other call and no cue of a running loop', async (t) => {
    const path = work.file('Big.pelmd');
    const show = bigShowDocument({ port: receiver.port, megabytes: 24 });
    const text = JSON.stringify(show, null, 2);
    writeFileSync(path, text);

    await startCallPings(driver);
    const openedAt = clock();
    assert.deepEqual(await callProject(driver, 'loadProject', path), { ok: true });
    const open = { ms: clock() - openedAt, pings: longestPingWaits(await stopCallPings(driver)) };
    t.diagnostic(`${(text.length / 1e6).toFixed(1)} MB; open ${open.ms.toFixed(0)} ms, pings held ${open.pings.held.toFixed(0)} ms, apart ${open.pings.gap.toFixed(0)} ms`);
    await waitForDashboard(driver);

    await (await dashboardButton(driver, 'Loop')).click();
    await waitFor(() => receiver.received.length >= 4, 10000, 'four cues of the loop');
    const save = await whileLoopPlays(driver, receiver, () => callProject(driver, 'saveProject'));
    t.diagnostic(`save ${figures(save)}`);
    assert.deepEqual(save.value, { ok: true });

    // The file holds the show as it was opened, waveforms and all.
    const saved = JSON.parse(readFileSync(path, 'utf8'));
    assert.deepEqual(saved.mediaLibrary, show.mediaLibrary);
    assert.deepEqual(saved.lists, show.lists);

    assert.ok(open.pings.held < HELD_MS && open.pings.gap < HELD_MS, `a call waited during the open: ${JSON.stringify(open)}`);
    assert.ok(save.pings.held < HELD_MS && save.pings.gap < HELD_MS, `a call waited during the save: ${figures(save)}`);
    assert.ok(save.worstCue < HELD_MS, `a cue was held by the save: ${figures(save)}`);
  });
});

describe('saves on a slow disk', { timeout: 300000 }, () => {
  const FSYNC_SECONDS = 2;
  let driver;
  let receiver;
  let disk;
  const work = makeWorkFolder();

  before(async () => {
    receiver = await startOscReceiver();
    disk = await mountSlowDisk(FSYNC_SECONDS);
    driver = await startProgram();
  });
  after(async () => {
    await driver?.quit();
    await waitFor(() => programPids().length === 0, 15000, 'the program to end').catch(() => {});
    await receiver?.stop();
    await disk?.remove();
    work.remove();
  });

  it('keeps the cues and other calls going while the disk syncs, and lands two saves of one file in order', async (t) => {
    const path = work.file('Loop.pelmd');
    const show = bigShowDocument({ port: receiver.port, megabytes: 2 });
    writeFileSync(path, JSON.stringify(show, null, 2));
    assert.deepEqual(await callProject(driver, 'loadProject', path), { ok: true });
    await (await dashboardButton(driver, 'Loop')).click();
    await waitFor(() => receiver.received.length >= 4, 10000, 'four cues of the loop');

    const target = disk.file('Loop.pelmd');
    const first = JSON.stringify(showDocument({ config: { name: 'first', size: '16:9', isInitialized: true } }));
    const second = JSON.stringify(showDocument({ config: { name: 'second', size: '16:9', isInitialized: true } }));
    const saves = await whileLoopPlays(driver, receiver, () =>
      driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
        const [path, first, second] = arguments;
        const order = [];
        const save = (contents, name) => window.__PELMORAN_BRIDGE__.invoke('save_project_file', { path, contents })
          .then(() => order.push(name), (error) => order.push(String(error)));
        Promise.all([save(first, 'first'), save(second, 'second')]).then(() => done(order));`, target, first, second));
    t.diagnostic(`two saves ${figures(saves)}`);
    assert.deepEqual(saves.value, ['first', 'second']);
    assert.equal(readFileSync(target, 'utf8'), second);
    // Each save syncs the file and its folder.
    assert.ok(saves.ms >= 4 * FSYNC_SECONDS * 1000 - 100, `the disk synced: ${figures(saves)}`);
    assert.ok(saves.pings.held < HELD_MS && saves.pings.gap < HELD_MS, `a call waited for the disk: ${figures(saves)}`);
    assert.ok(saves.worstCue < HELD_MS, `a cue waited for the disk: ${figures(saves)}`);
  });

  it('ends on SIGTERM after the save in progress, leaving the new show whole and no temporary file', async () => {
    const target = disk.file('Ending.pelmd');
    const old = JSON.stringify(showDocument({ config: { name: 'old', size: '16:9', isInitialized: true } }));
    writeFileSync(target, old);
    const contents = JSON.stringify(bigShowDocument({ port: receiver.port, megabytes: 8 }), null, 2);
    const [pid] = programPids();
    // Not awaited: the program ends before it could answer.
    driver.executeScript('window.__PELMORAN_BRIDGE__.invoke("save_project_file", { path: arguments[0], contents: arguments[1] }); return true', target, contents).catch(() => {});
    // The temporary file has the whole text once the save is in its first fsync.
    const bytes = Buffer.byteLength(contents);
    const temp = await waitFor(() => readdirSync(disk.backing('')).find((name) => name.endsWith('.tmp') &&
      statSync(disk.backing(name)).size === bytes), 20000, 'the save to sync its temporary file');
    assert.match(temp, /^\.Ending\.pelmd\.\d+\.tmp$/);
    process.kill(pid, 'SIGTERM');
    await waitFor(() => programPids().length === 0, 20000, 'the program to end');
    driver = undefined;

    assert.deepEqual(readdirSync(disk.backing('')).filter((name) => name.startsWith('.Ending')), []);
    assert.equal(readFileSync(target, 'utf8'), contents);
  });
});
