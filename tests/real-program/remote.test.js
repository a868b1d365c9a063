// Remote play through the real program: the automation build's page links to a coordinator on
// loopback over TLS (a certificate made for the run, trusted for 127.0.0.1 only), sends its state,
// uploads it once, and a press relayed by the coordinator starts the button's scene, whose OSC cue
// reaches a UDP receiver.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:https';
import { once } from 'node:events';
import { tmpdir } from 'node:os';
import { after, before, describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import { confirmPatchSetup, dashboardButton, isActive, keepScreenshot, openRecentShow, seedRecentShows } from './operator.js';
import { programPids, startProgram, waitFor } from './program.js';
import { prepareShow } from './show.js';
import { startCoordinator, startOscReceiver } from './services.js';

const stateUpdates = (host) => host.messages.filter((m) => m.type === 'state_update').map((m) => m.state);
const buttonActive = (state, id) => state.buttons.find((b) => b.id === id)?.isActive;

describe('remote play', { timeout: 120000 }, () => {
  let driver, coordinator, receiver, folder, toggle;

  before(async () => {
    folder = mkdtempSync(`${tmpdir()}/pelmoran-remote-`);
    [coordinator, receiver] = await Promise.all([startCoordinator(), startOscReceiver()]);
    const { path } = prepareShow(folder, { oscPort: receiver.port, dmxPath: null });
    driver = await startProgram();
    await seedRecentShows(driver, [path]);
    await openRecentShow(driver, path);
    await confirmPatchSetup(driver);
  });
  after(async () => {
    await driver?.quit();
    await waitFor(() => programPids().length === 0, 10000, 'the program to end').catch(() => {});
    await coordinator?.stop();
    await receiver?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  it('links as the host of its instance, sends the state and uploads it once', async () => {
    toggle = await driver.findElement(By.xpath('//button[normalize-space(.)="Remote Off"]'));
    await toggle.click();
    const host = await waitFor(() => coordinator.hosts[0], 20000, 'the page to connect');
    assert.match(host.url, /^\/ws\?instanceId=[0-9a-z]{8}&role=host$/);
    const instanceId = new URL(host.url, 'wss://x').searchParams.get('instanceId');
    await waitFor(() => stateUpdates(host).length > 0, 10000, 'a state update');
    const [state] = stateUpdates(host);
    assert.deepEqual(Object.keys(state), ['deviceInfo', 'project', 'dashboard', 'lastUpdated', 'buttons']);
    assert.equal(state.deviceInfo.name, 'Pelmoran Play');
    // Only a design file loses its extension.
    assert.deepEqual(state.project, { name: 'operator-show.pelmp' });
    assert.deepEqual(state.dashboard, { size: '16:9' });
    assert.ok(Math.abs(state.lastUpdated - Date.now()) < 60000, `lastUpdated ${state.lastUpdated}`);
    assert.deepEqual(state.buttons, [
      { id: 'button-opening', label: 'Opening', color: 'cyan', x: 10, y: 30, width: 35, height: 40, isActive: false },
      { id: 'button-ambience', label: 'Ambience', color: 'purple', x: 55, y: 30, width: 35, height: 40, isActive: false },
    ]);

    await waitFor(() => coordinator.uploads.some((u) => u.method === 'POST'), 10000, 'the upload');
    const posts = coordinator.uploads.filter((u) => u.method === 'POST');
    assert.equal(posts.length, 1);
    assert.equal(posts[0].path, '/api/remote/corvane/state');
    assert.equal(posts[0].type, 'application/json');
    assert.equal(posts[0].body.instanceId, instanceId);
    assert.deepEqual(posts[0].body.state.buttons, state.buttons);

    await waitFor(async () => (await toggle.getAttribute('data-look')) === 'online', 10000, 'the toggle to show online');
    assert.equal(await toggle.getAttribute('title'), 'Remote Play is online');
    await keepScreenshot(driver, 'remote-online');
  });

  it('starts the linked scene on a relayed press: its OSC cue arrives and the state follows the run', async () => {
    const host = coordinator.hosts[0];
    const button = await dashboardButton(driver, 'Opening');
    const sentBefore = stateUpdates(host).length;
    coordinator.pressButton('button-opening');

    await waitFor(() => isActive(button), 10000, 'the button to show active');
    await waitFor(() => stateUpdates(host).slice(sentBefore).some((s) => buttonActive(s, 'button-opening')), 10000, 'an active state');
    const go = await waitFor(() => receiver.received.find((m) => m.address === '/show/go'), 10000, 'the OSC cue');
    // "/show/go" with one int argument 1.
    assert.deepEqual([...go.bytes.subarray(12)], [0x2c, 0x69, 0, 0, 0, 0, 0, 1]);
    // The other button's scene did not run.
    assert.equal(receiver.received.filter((m) => m.address === '/show/ambience').length, 0);

    // The scene lasts 2 s; then the button and the remote state go idle again.
    await waitFor(async () => !(await isActive(button)), 15000, 'the button to show idle');
    await waitFor(() => buttonActive(stateUpdates(host).at(-1), 'button-opening') === false, 10000, 'an idle state');
    assert.equal(receiver.received.filter((m) => m.address === '/show/go').length, 1);
  });

  it('ignores a press of a button the dashboard does not have and stays online', async () => {
    coordinator.pressButton('no-such-button');
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.equal(receiver.received.filter((m) => m.address === '/show/go').length, 1);
    assert.equal(await toggle.getAttribute('data-look'), 'online');
    assert.equal(coordinator.hosts.length, 1);
  });
});

// A plain HTTPS server on loopback with the given certificate, answering every request with "ok".
async function startHttps(cert, key, host = '127.0.0.1') {
  const server = createServer({ cert, key }, (request, response) =>
    response.writeHead(200, { 'Access-Control-Allow-Origin': '*' }).end('ok'),
  );
  server.listen(0, host);
  await once(server, 'listening');
  return { port: server.address().port, stop: () => new Promise((resolve) => server.closeAllConnections() || server.close(resolve)) };
}

describe('the automation build\'s test certificate', { timeout: 60000 }, () => {
  let driver, trusted, otherHost, stranger, folder;
  before(async () => {
    folder = mkdtempSync(`${tmpdir()}/pelmoran-tls-`);
    execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '2',
      '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', `${folder}/key.pem`, '-out', `${folder}/cert.pem`],
    { stdio: 'ignore' });
    trusted = await startHttps(readFileSync(process.env.E2E_TLS_CERT), readFileSync(process.env.E2E_TLS_KEY));
    // The same certificate on another loopback address.
    otherHost = await startHttps(readFileSync(process.env.E2E_TLS_CERT), readFileSync(process.env.E2E_TLS_KEY), '127.0.0.2');
    stranger = await startHttps(readFileSync(`${folder}/cert.pem`), readFileSync(`${folder}/key.pem`));
    driver = await startProgram();
  });
  after(async () => {
    await driver?.quit();
    await waitFor(() => programPids().length === 0, 10000, 'the program to end').catch(() => {});
    await trusted?.stop();
    await otherHost?.stop();
    await stranger?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  it('is accepted from 127.0.0.1 only, and no other certificate is', async () => {
    const outcomes = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       Promise.all(arguments[0].map((url) => fetch(url).then((r) => r.text(), () => 'refused'))).then(done);`,
      [`https://127.0.0.1:${trusted.port}/`, `https://127.0.0.2:${otherHost.port}/`, `https://127.0.0.1:${stranger.port}/`],
    );
    assert.deepEqual(outcomes, ['ok', 'refused', 'refused']);
  });
});
