// The spectrum feed through the real program: "fft_data" reaches a page that listens through the
// bridge; a reload drops the old page's listeners, and the new page gets spectra once it listens.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { readFileSync } from 'node:fs';
import { APP_DATA, invoke, startProgram, waitFor, waitForPage } from './program.js';
import { makeWorkFolder, writeWav } from './show_fixture.js';

// Listens for "fft_data", keeping each event's session id, bin count and keys in window.__fft.
function listenForSpectra(driver) {
  return driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    window.__fft = [];
    window.__PELMORAN_BRIDGE__.listen('fft_data', (p) => window.__fft.push([p.session_id, p.bins.length, Object.keys(p)]))
      .then(() => done(true), (error) => done(String(error)));`);
}

const spectra = (driver, session) =>
  driver.executeScript('return (window.__fft ?? []).filter((e) => e[0] === arguments[0])', session);

describe('the spectrum feed', { timeout: 90000 }, () => {
  let driver;
  const work = makeWorkFolder();
  const tone = work.file('tone.wav');

  let sinkId;
  const play = (session) =>
    invoke(driver, 'play_audio', { deviceId: sinkId, filePath: tone, sessionId: session, durationSecs: 2 });

  before(async () => {
    writeWav(tone, [[3, 0.5]]);
    driver = await startProgram();
    const hardware = await invoke(driver, 'get_available_hardware');
    sinkId = hardware.ok.find((device) => device.type === 'audio' && /null/i.test(device.name) && device.id.startsWith('audio-out-'))?.id;
    assert.ok(sinkId, `no null sink among ${JSON.stringify(hardware.ok)}`);
    const analysed = await invoke(driver, 'analyze_audio_file', { id: 'tone', path: tone });
    assert.equal(analysed.ok?.duration_secs, 3, JSON.stringify(analysed).slice(0, 200));
  });
  after(async () => {
    await driver?.quit();
    work.remove();
  });

  it('sends "fft_data" to a listening page, as session id and 64 bins', async () => {
    assert.equal(await listenForSpectra(driver), true);
    assert.deepEqual(await play('listened'), { ok: null });
    const seen = await waitFor(async () => {
      const events = await spectra(driver, 'listened');
      return events.length >= 5 && events;
    }, 10000, 'spectra of the listened session').catch(async (error) => {
      throw new Error(`${error.message}; the page got ${JSON.stringify(await driver.executeScript('return window.__fft'))}`);
    });
    for (const [, bins, keys] of seen) {
      assert.equal(bins, 64);
      assert.deepEqual(keys, ['session_id', 'bins']);
    }
  });

  it('drops the old page\'s listeners on a reload and sends to the new page once it listens', async () => {
    const dropped = () => readFileSync(`${APP_DATA}/pelmoran.log`, 'utf8').split('a new page dropped the listeners').length - 1;
    const before = dropped();
    await driver.navigate().refresh();
    await waitForPage(driver);
    await waitFor(() => dropped() === before + 1, 5000, 'the old page\'s listeners dropped');
    assert.equal(await listenForSpectra(driver), true);
    assert.deepEqual(await play('after-reload'), { ok: null });
    await waitFor(async () => (await spectra(driver, 'after-reload')).length >= 5, 10000, 'spectra after the reload');
  });
});
