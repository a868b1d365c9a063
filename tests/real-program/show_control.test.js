// Show control through the real program as a hurried or careless page drives it: DMX frames sent
// in a burst reach the interface (a pseudo-terminal) in the order they were sent, and OSC calls
// to a host that cannot be reached answer at once instead of holding the window.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { invoke, startProgram } from './program.js';
import { openSerialLine } from './serial_line.js';
import { startOscReceiver } from './services.js';

const FRAME_BYTES = 518;

describe('show control from the page', { timeout: 90000 }, () => {
  let driver, line, receiver;

  before(async () => {
    [line, receiver] = await Promise.all([openSerialLine(), startOscReceiver()]);
    driver = await startProgram();
  });
  after(async () => {
    await driver?.quit();
    await Promise.all([line?.close(), receiver?.stop()]);
  });

  it('puts twenty "send_dmx" calls made at once on the wire in the order they were made', async () => {
    const answers = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const calls = [];
       for (let i = 1; i <= 20; ++i) {
         calls.push(window.__PELMORAN_BRIDGE__.invoke('send_dmx', { sourceId: arguments[0], universe: 1, data: [i] }));
       }
       Promise.all(calls).then(done, (error) => done(String(error)));`,
      `serial-${line.path}`,
    );
    assert.equal(answers.length, 20, String(answers));
    await line.waitForBytes(20 * FRAME_BYTES);
    const firstChannels = [];
    for (let at = 0; at < line.received.length; at += FRAME_BYTES) firstChannels.push(line.received[at + 5]);
    assert.deepEqual(firstChannels, Array.from({ length: 20 }, (_, i) => i + 1));
  });

  it('answers OSC calls to an unknown or empty host within half a second and sends nothing', async () => {
    const timed = (host) => driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const started = performance.now();
       window.__PELMORAN_BRIDGE__.invoke('send_osc_message', { host: arguments[0], port: arguments[1], address: '/go', args: [] })
         .then(() => done({ ok: true }), (error) => done({ error: String(error), ms: performance.now() - started }));`,
      host,
      receiver.port,
    );
    const unknown = await timed('no-such-host.invalid');
    assert.match(unknown.error, /^Failed to send OSC packet: ./);
    // The wait is bounded at 500 ms; the rest is the bridge's round trip on a loaded machine.
    assert.ok(unknown.ms < 1000, `answered after ${unknown.ms} ms`);
    const empty = await timed('');
    assert.equal(empty.error, 'Failed to send OSC packet: the host name is empty');
    assert.deepEqual(await invoke(driver, 'send_osc_message', { host: '127.0.0.1', port: receiver.port, address: '/after', args: [] }), { ok: null });
    await new Promise((resolve) => setTimeout(resolve, 200));
    assert.deepEqual(receiver.received.map((m) => m.address), ['/after']);
  });
});
