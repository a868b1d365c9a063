// The blackout frame through the real program: opening the patch setup of a show whose lighting
// output is a serial interface (a pseudo-terminal here) sends that interface one all-dark frame,
// and a show opened after it without a lighting output leaves that interface alone.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { Key } from 'selenium-webdriver';
import { buttonNamed, callProject, invoke, startProgram, waitFor } from './program.js';
import { openSerialLine } from './serial_line.js';
import { makeWorkFolder, showDocument, writeShow } from './show_fixture.js';

const FRAME_BYTES = 518;

/** The interface's "output only send DMX" message for `channels` (512 values after start code 0). */
function dmxMessage(channels) {
  const frame = Buffer.alloc(FRAME_BYTES);
  frame[0] = 0x7e;
  frame[1] = 6;
  frame.writeUInt16LE(513, 2);
  frame[4] = 0;
  Buffer.from(channels).copy(frame, 5);
  frame[FRAME_BYTES - 1] = 0xe7;
  return frame;
}

describe('the patch setup of a show with a lighting output', { timeout: 90000 }, () => {
  let driver;
  let line;
  const work = makeWorkFolder();

  before(async () => {
    line = await openSerialLine();
    const showPath = work.file('Lights.pelmp');
    writeShow(showPath, showDocument({
      enabledCapabilities: ['dmx'],
      lightingConfig: { inputs: [null, null], output: `serial-${line.path}`, emptyTimelineBehavior: 'blackout', blackoutFadeTime: 0 },
    }));
    driver = await startProgram();
    assert.deepEqual(await callProject(driver, 'loadProject', showPath), { ok: true });
  });
  after(async () => {
    await driver?.quit();
    await line?.close();
    work.remove();
  });

  const openPatchSetup = async () => {
    await buttonNamed(driver, 'Edit', '//nav').click(); // the drop-down shows while the pointer is over it
    await buttonNamed(driver, 'Patch Setup...').click();
    await buttonNamed(driver, 'Confirm');
  };

  it('sends the interface exactly one blackout frame per opening, nothing on closing', async () => {
    const blackout = dmxMessage(new Array(512).fill(0));
    assert.equal(blackout.length, FRAME_BYTES);
    // Loading alone sends nothing: the frame belongs to the patch setup.
    assert.equal(line.received.length, 0);

    await openPatchSetup();
    await line.waitForBytes(FRAME_BYTES);
    assert.deepEqual(line.received, blackout);

    await buttonNamed(driver, 'Confirm').click();
    await openPatchSetup();
    await line.waitForBytes(2 * FRAME_BYTES);
    // A frame of our own marks the end: anything else the two openings or the closing sent would
    // stand before it.
    const marker = dmxMessage([1, 2, 3]);
    assert.deepEqual(await invoke(driver, 'send_dmx', { sourceId: `serial-${line.path}`, universe: 1, data: [1, 2, 3] }), { ok: null });
    await line.waitForBytes(3 * FRAME_BYTES);
    assert.deepEqual(line.received, Buffer.concat([blackout, blackout, marker]));
  });

  it('sends nothing to that interface once a show without a lighting output is open, and saves it without one', async () => {
    await buttonNamed(driver, 'Confirm').click(); // the patch setup the test before left open
    const darkPath = work.file('Dark.pelmd');
    writeShow(darkPath, showDocument({ enabledCapabilities: ['dmx'] }));
    const written = readFileSync(darkPath, 'utf8');
    assert.deepEqual(await callProject(driver, 'loadProject', darkPath), { ok: true });
    const before = line.received.length;

    await openPatchSetup();
    await buttonNamed(driver, 'Confirm').click();
    const marker = dmxMessage([9]);
    assert.deepEqual(await invoke(driver, 'send_dmx', { sourceId: `serial-${line.path}`, universe: 1, data: [9] }), { ok: null });
    await line.waitForBytes(before + FRAME_BYTES);
    assert.deepEqual(line.received.subarray(before), marker);

    await driver.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
    const saved = await waitFor(() => {
      const text = readFileSync(darkPath, 'utf8');
      return text !== written && JSON.parse(text);
    }, 10000, 'the design project to be saved in place');
    assert.deepEqual(saved.lightingConfig, { inputs: [null, null], output: null, emptyTimelineBehavior: 'blackout', blackoutFadeTime: 0 });
  });
});
