// The page's web process killed mid-show (kill -9, as a crash of the page would end it): the
// program logs it, loads the page again in the same window, and the page comes back within 5 s
// with the show open, its patch and its unsaved change, and a notice; the sound already playing
// plays on (it is native), and a press on the page that came back reaches OSC again. WebKit ends
// the driver's automation session with the page's process, so a second driver takes the same
// program over through its inspector port.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { appendFileSync, readdirSync, readFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { after, before, describe, it } from 'node:test';
import { Capabilities, WebDriver } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';
import { confirmPatchSetup, dashboardButton, openRecentShow, seedRecentShows } from './operator.js';
import { APP_DATA, buttonNamed, invoke, programPids, projectState, startSoleProgram, waitFor, waitForPage } from './program.js';
import { channel, soundingSpans, startRecording } from './recording.js';
import { startOscReceiver } from './services.js';
import { makeWorkFolder, oscSceneShow, writeShow, writeWav } from './show_fixture.js';

const TONE_SECONDS = 4;
const CRASH_RECORD = '[ERROR] [SYS] the page\'s web process crashed; the page is loaded again';

/** The WebKitWebProcess children of the program. */
function webProcesses(pid) {
  const children = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8').trim();
      const [, name, rest] = /^\d+ \((.*)\) (.*)$/.exec(stat);
      if (name.startsWith('WebKitWebProces') && Number(rest.split(' ')[1]) === pid) children.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return children;
}

function freePort() {
  return new Promise((resolve) => {
    const server = createServer().listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** A second driver, attached to the running program through the inspector port its first driver gave it. */
async function attachDriver(pid) {
  const server = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').find((entry) => entry.startsWith('WEBKIT_INSPECTOR_SERVER='));
  assert.ok(server, 'the program has an inspector port');
  const port = await freePort();
  const process = spawn('WebKitWebDriver', ['--host=127.0.0.1', `--port=${port}`, `--target=${server.split('=')[1]}`], { stdio: 'ignore' });
  const url = `http://127.0.0.1:${port}`;
  await waitFor(() => fetch(`${url}/status`).then((r) => r.ok, () => false), 10000, 'the second driver');
  const driver = await WebDriver.createSession(new Executor(new HttpClient(url)), new Capabilities({ browserName: 'pelmoran-play' }));
  return { driver, stop: () => process.kill() };
}

const logLines = () => readFileSync(`${APP_DATA}/pelmoran.log`, 'utf8').split('\n');

describe('the page\'s web process ends mid-show', { timeout: 120000 }, () => {
  const work = makeWorkFolder();
  const showPath = work.file('Survivor.pelmp');
  let driver, receiver, second, pid;

  before(async () => {
    receiver = await startOscReceiver();
    ({ driver, pid } = await startSoleProgram());
    const hardware = await invoke(driver, 'get_available_hardware');
    const sink = hardware.ok.find((device) => device.type === 'audio' && device.id.startsWith('audio-out-'));
    writeWav(work.file('tone.wav'), [[TONE_SECONDS, 0.5]]);
    const show = oscSceneShow({ port: receiver.port, label: 'Go', cues: [{ at: 0, address: '/go' }] });
    show.lists[0].nodes[0].cues.push({ id: 'cue-tone', type: 'audio', mediaId: 'media-tone', startTimeSeconds: 0, durationSeconds: TONE_SECONDS });
    show.mediaLibrary.push({ id: 'media-tone', type: 'audio', path: work.file('tone.wav'), name: 'Tone' });
    writeShow(showPath, { ...show, audioConfig: { inputs: [], masterOutput: sink.id, auxOutputs: [] }, enabledCapabilities: ['osc'] });
    await seedRecentShows(driver, [showPath]);
    await openRecentShow(driver, showPath);
    // An operator's change that is not saved: the OSC target's receive port.
    await (await buttonNamed(driver, 'OSC', '//nav')).click();
    const portId = await driver.findElement({ xpath: '//label[normalize-space()="Receive Port"]' }).getAttribute('for');
    await driver.findElement({ id: portId }).sendKeys('1');
    await confirmPatchSetup(driver);
    await waitFor(async () => (await projectState(driver)).mediaLibrary.some((item) => item.waveform), 10000, 'the tone analysed');
  });
  after(async () => {
    await second?.driver.quit().catch(() => {});
    second?.stop();
    await driver?.quit().catch(() => {});
    for (const running of programPids()) process.kill(running, 'SIGKILL');
    await receiver?.stop();
    work.remove();
  });

  it('comes back within 5 s with the show, its change and a notice, while the sound plays on', async () => {
    assert.equal((await projectState(driver)).isDirty, true);
    const recording = await startRecording();
    await (await dashboardButton(driver, 'Go')).click();
    await waitFor(() => receiver.received.length === 1, 5000, 'the press\'s OSC cue');
    // The scene's sound starts with its OSC cue; the sink has it a few milliseconds later.
    await new Promise((resolve) => setTimeout(resolve, 500));
    const crashes = logLines().filter((line) => line.includes(CRASH_RECORD)).length;

    const [web] = webProcesses(pid);
    assert.ok(web, 'the program has a web process');
    const killedAt = Date.now();
    process.kill(web, 'SIGKILL');
    // run.sh counts every end of a web process that no test caused as a failure.
    if (process.env.E2E_WEB_PROCESS_KILLS) appendFileSync(process.env.E2E_WEB_PROCESS_KILLS, `${web}\n`);
    await waitFor(() => {
      const lines = logLines();
      const crash = lines.findLastIndex((line) => line.includes(CRASH_RECORD));
      return crash >= 0 && lines.filter((line) => line.includes(CRASH_RECORD)).length > crashes &&
        lines.slice(crash).some((line) => line.endsWith('[INFO] [SYS] page ready'));
    }, 5000, 'the crash record and the page ready again');
    const backAfter = Date.now() - killedAt;
    assert.deepEqual(programPids(), [pid], 'the same program runs on');

    second = await attachDriver(pid);
    await waitForPage(second.driver);
    const state = await projectState(second.driver);
    assert.equal(state.currentFile, showPath);
    assert.equal(state.isDirty, true, 'the unsaved change came back');
    assert.equal(await second.driver.findElement({ css: '[data-testid=show-name]' }).getText(), 'Survivor.pelmp');
    const notice = await second.driver.findElement({ css: '[role=status]' }).getText();
    assert.match(notice, /The page stopped and was started again/);
    await (await dashboardButton(second.driver, 'Go')).click();
    await waitFor(() => receiver.received.length === 2, 5000, 'the OSC cue of a press on the page that came back');

    // The first tone still sounds two seconds after the page's end.
    await new Promise((resolve) => setTimeout(resolve, Math.max(0, killedAt + 2000 - Date.now())));
    const { samples, at } = await recording.stop();
    const sounding = soundingSpans(channel(samples, 0), 1000).map(([first, last]) => [at(first), at(last)]);
    assert.ok(sounding.some(([from, to]) => from < killedAt && to > killedAt + 1500),
      `the tone played on through the page's end (back after ${backAfter} ms); sounding ${JSON.stringify(sounding)} killed at ${killedAt}`);
  });
});
