// The whole show as an operator runs it, on the real program: an empty data folder, the fixture
// show opened from the welcome screen's recent entry, the patch setup with its blackout frame to
// the pseudo-terminal interface, the null sink chosen as master output, a press on the dashboard
// (the button lit while the scene runs, its two sounds recorded from the sink's monitor from about
// 0 s and 1.0 s, the second at half level on the left only, its OSC cue about 0.5 s after the
// press), a remote press through the test coordinator, and the unsaved-changes question with "Save" writing the file.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { after, before, describe, it } from 'node:test';
import { By, until } from 'selenium-webdriver';
import {
  buttonWithText,
  confirmPatchSetup,
  dashboardButton,
  isActive,
  keepScreenshot,
  openRecentShow,
  seedRecentShows,
} from './operator.js';
import { APP_DATA, invoke, programPids, startProgram, waitFor } from './program.js';
import { channel, frequency, peak, RECORD_RATE, soundingSpans, startRecording } from './recording.js';
import { prepareShow, TONES } from './show.js';
import { startCoordinator, startDmxInterface, startOscReceiver } from './services.js';

// An all-zero universe as the interface receives it: start, "send DMX" label, 513 bytes (start
// code and 512 channels, least significant byte first), the data, end.
const BLACKOUT_FRAME = Buffer.concat([Buffer.from([0x7e, 6, 0x01, 0x02, 0]), Buffer.alloc(512), Buffer.from([0xe7])]);

function occurrences(haystack, needle) {
  let count = 0;
  for (let at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + 1)) ++count;
  return count;
}

// Timing windows are wide: the page advances scenes once per display frame and the machine may be
// loaded; the benchmark measures the real error.
const OSC_CUE_SECONDS = 0.5;
const OSC_WINDOW_SECONDS = 0.25;
// The same for the sounds; the benchmark measures how closely they keep to the timeline.

// The tones are at half of full scale. The first cue is centred (the same on both sides), the
// second at volume 50 panned hard left: on the left only, at half the level a hard-left cue has at
// full volume (the pan law keeps the centre at unity, so hard left is the tone times 1.414).
// A late cue starts that far into its file, so where a tone ends in the recording shows where it
// sits on the timeline; where it begins shows when it became audible.
const TONE_PEAK = 16383;
function checkSounds(samples, at, pressedAt) {
  const [left, right] = [channel(samples, 0), channel(samples, 1)];
  const spans = soundingSpans(left, 0.05 * TONE_PEAK);
  assert.equal(spans.length, 2, `sounding stretches on the left at frames ${JSON.stringify(spans)}`);
  const [first, second] = spans;
  const length = TONES['first-sound.wav'].seconds;
  const placed = spans.map(([, end]) => (at(end) - pressedAt) / 1000 - length);
  const heardAfter = (at(first[0]) - pressedAt) / 1000;
  const report = `first at ${placed[0].toFixed(3)} s (heard after ${heardAfter.toFixed(3)} s), second at ${placed[1].toFixed(3)} s`;
  assert.ok(placed[0] > -0.05 && placed[0] < 0.4, report);
  assert.ok(heardAfter < 0.5, report);
  assert.ok(Math.abs(placed[1] - placed[0] - 1.0) < 0.15, report);
  const window = Math.round(0.1 * RECORD_RATE);
  const middle = ([start, end]) => Math.round((start + end) / 2 - window / 2);
  const heard = [frequency(left, middle(first), window), frequency(left, middle(second), window)];
  const tones = [TONES['first-sound.wav'].frequency, TONES['second-sound.wav'].frequency];
  assert.ok(heard.every((f, i) => Math.abs(f - tones[i]) < 0.05 * tones[i]), `tones heard ${heard}`);
  const near = (value, expected, what) =>
    assert.ok(Math.abs(value - expected) < 0.1 * expected, `${what}: ${value.toFixed(0)}, expected about ${expected.toFixed(0)}`);
  const firstLeft = peak(left, middle(first), window);
  near(peak(right, middle(first), window), firstLeft, 'first sound, right against left');
  near(peak(left, middle(second), window), TONE_PEAK * 0.5 * Math.SQRT2, 'second sound, left');
  const secondRight = peak(right, middle(second), window);
  assert.ok(secondRight < 0.01 * TONE_PEAK, `the second sound on the right: ${secondRight}`);
}

describe('an operator runs the show', { timeout: 180000 }, () => {
  let driver, coordinator, receiver, dmx, folder, show, masterId;

  before(async () => {
    folder = mkdtempSync(`${tmpdir()}/pelmoran-show-`);
    [coordinator, receiver, dmx] = await Promise.all([startCoordinator(), startOscReceiver(), startDmxInterface()]);
    show = prepareShow(folder, { oscPort: receiver.port, dmxPath: dmx.path });
  });
  after(async () => {
    await driver?.quit();
    await waitFor(() => programPids().length === 0, 10000, 'the program to end').catch(() => {});
    await Promise.all([coordinator?.stop(), receiver?.stop(), dmx?.stop()]);
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  it('starts with an empty data folder on the welcome screen', async () => {
    // The data folder holds nothing of an earlier show: no window state, no web storage from it.
    // Earlier test files share this run's data folder, so it is emptied first (no program runs now).
    await waitFor(() => programPids().length === 0, 15000, 'the earlier test files\' programs to end');
    rmSync(APP_DATA, { recursive: true, force: true });
    const before = existsSync(APP_DATA) ? readdirSync(APP_DATA) : [];
    assert.ok(!before.some((name) => name.endsWith('.pelmp')), `data folder ${before}`);
    driver = await startProgram();
    assert.equal(await driver.executeScript('return localStorage.getItem("pelmoran_recent_files")'), null);
    await driver.wait(until.elementLocated(By.xpath('//*[normalize-space(.)="No recent projects found."]')), 10000);
    await keepScreenshot(driver, 'operator-1-welcome-empty');
  });

  it('opens the show from its recent entry into the patch setup, which sends one blackout frame', async () => {
    await seedRecentShows(driver, [show.path]);
    await keepScreenshot(driver, 'operator-2-welcome-recent');
    await openRecentShow(driver, show.path);
    await waitFor(() => dmx.written().length >= BLACKOUT_FRAME.length, 10000, 'a frame on the interface');
    // Time for any second frame to show up.
    await new Promise((resolve) => setTimeout(resolve, 1500));
    assert.equal(occurrences(dmx.written(), BLACKOUT_FRAME), 1);
    assert.equal(dmx.written().length, BLACKOUT_FRAME.length, 'nothing but the one frame was written');
    await keepScreenshot(driver, 'operator-3-patch-setup');
  });

  it('chooses the null sink as master output in the audio panel and confirms', async () => {
    await (await driver.wait(until.elementLocated(By.xpath('//button[normalize-space(.)="Audio"]')), 10000)).click();
    await driver.wait(until.elementLocated(By.xpath('//*[normalize-space(.)="Master Output"]')), 10000);
    const hardware = await invoke(driver, 'get_available_hardware');
    const sink = hardware.ok.find((device) => device.type === 'audio' && /null/i.test(device.name) && device.id.startsWith('audio-out-'));
    assert.ok(sink, `no null sink among ${JSON.stringify(hardware.ok)}`);
    masterId = sink.id;
    const picker = await driver.findElement(By.xpath('//*[normalize-space(.)="Master Output"]/following::button[1]'));
    await picker.click();
    const entry = await driver.wait(
      until.elementLocated(By.xpath(`//*[@role="option"][contains(normalize-space(.), ${JSON.stringify(sink.name)})]`)),
      10000,
      'the null sink in the picker',
    );
    await entry.click();
    await waitFor(async () => (await picker.getAttribute('textContent')).includes(sink.name), 5000, 'the picker to show the sink');
    await keepScreenshot(driver, 'operator-4-audio-panel');
    await confirmPatchSetup(driver);
    await keepScreenshot(driver, 'operator-5-dashboard');
  });

  it('plays the scene on a press: lit while it runs, idle after, its sounds and OSC cue on time', async () => {
    const button = await dashboardButton(driver, 'Opening');
    assert.equal(await isActive(button), false);
    const recording = await startRecording();
    const pressedAt = await driver.executeScript(`
      const button = [...document.querySelectorAll('[data-testid="dashboard-content"] button')]
        .find((b) => b.textContent.trim() === 'Opening');
      const at = performance.timeOrigin + performance.now();
      button.click();
      return at;`);
    await waitFor(() => isActive(button), 5000, 'the button to light');
    await keepScreenshot(driver, 'operator-6-playing');
    const go = await waitFor(() => receiver.received.find((m) => m.address === '/show/go'), 10000, 'the OSC cue');
    const delay = (go.at - pressedAt) / 1000;
    assert.ok(Math.abs(delay - OSC_CUE_SECONDS) < OSC_WINDOW_SECONDS, `the OSC cue came ${delay.toFixed(3)} s after the press`);
    await waitFor(async () => !(await isActive(button)), 15000, 'the button to go idle');
    assert.equal(receiver.received.filter((m) => m.address === '/show/go').length, 1);
    const { samples, at } = await recording.stop();
    checkSounds(samples, at, pressedAt);
  });

  it('starts the scene from a remote press through the coordinator', async () => {
    await (await driver.findElement(By.xpath('//button[normalize-space(.)="Remote Off"]'))).click();
    const host = await waitFor(() => coordinator.hosts[0], 20000, 'the page to connect');
    await waitFor(() => host.messages.some((m) => m.type === 'state_update'), 10000, 'the state');
    const button = await dashboardButton(driver, 'Opening');
    coordinator.pressButton('button-opening');
    await waitFor(() => isActive(button), 10000, 'the button to light');
    await waitFor(() => receiver.received.filter((m) => m.address === '/show/go').length === 2, 10000, 'the second OSC cue');
    await waitFor(async () => !(await isActive(button)), 15000, 'the button to go idle');
  });

  it('asks about the unsaved patch change before opening another show, and "Save" writes the show', async () => {
    const before = readFileSync(show.path, 'utf8');
    // The header menu opens while the pointer is over it.
    await driver.actions().move({ origin: await buttonWithText(driver, 'File') }).perform();
    const open = await driver.wait(until.elementLocated(By.xpath('//*[@role="menuitem"][normalize-space(.)="Open Play Show..."]')), 5000);
    await driver.actions().move({ origin: open }).click().perform();
    await driver.wait(until.elementLocated(By.id('unsaved-changes-title')), 10000, 'the unsaved-changes question');
    await keepScreenshot(driver, 'operator-7-unsaved-question');
    await (await buttonWithText(driver, 'Save')).click();
    const saved = await waitFor(() => {
      const text = readFileSync(show.path, 'utf8');
      return text !== before && text;
    }, 10000, 'the show file to be written');
    const document = JSON.parse(saved);
    assert.equal(saved, JSON.stringify(document, null, 2), 'the saved text form');
    assert.equal(document.audioConfig.masterOutput, masterId);
    assert.equal(document.lightingConfig.output, `serial-${dmx.path}`);
    assert.deepEqual(document.widgets.map((w) => w.id), ['button-opening', 'button-ambience']);
    assert.deepEqual(Object.keys(document), [
      'version', 'timestamp', 'config', 'patches', 'audioConfig', 'lightingConfig', 'oscConfig',
      'widgets', 'lists', 'mediaLibrary', 'enabledCapabilities', 'snappingConfig',
    ]);
  });
});
