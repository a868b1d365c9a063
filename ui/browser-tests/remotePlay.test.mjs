// Remote play in a real browser: the page's own WebSocket and fetch against a small coordinator
// and web service on loopback over TLS, the toggle's looks, a relayed press playing the linked
// scene, a dropped link coming back, switching off, and the instance id surviving a reload.
// The page is built with its default addresses; chromium maps their two hosts onto the test
// server and trusts only the test's own certificate.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { converter, parse } from 'culori';
import { WebSocketServer } from 'ws';
import { launchBrowser, openPage, saveScreenshot, settle } from './support/browser.mjs';

const PAGE = 'browser-tests/harness/remote.html';
// The hosts of the page's default base addresses (src/remote/remoteAddresses.ts).
const COORDINATOR_HOST = 'coordinator.pelmoran.invalid';
const WEB_SERVICE_HOST = 'remote.pelmoran.invalid';
const STATE_PATH = '/api/remote/corvane/state';
const SHOW_PATH = '/shows/Remote.pelmp';
const WAIT_MS = 8000;

const show = {
  version: '1.0.0',
  config: { name: 'Remote', size: '16:9', isInitialized: true },
  oscConfig: { connectionType: 'UDP', host: '127.0.0.1', sendPort: 9000, receivePort: 9001 },
  mediaLibrary: [{ id: 'go', type: 'osc', path: '', oscMessageData: { address: '/go', args: [] } }],
  lists: [
    {
      id: 'list',
      nodes: [
        {
          id: 'intro',
          name: 'Intro',
          type: 'scene',
          cues: [{ id: 'cue', type: 'osc', mediaId: 'go', startTimeSeconds: 0, durationSeconds: 0 }],
          durationMode: 'manual',
          manualDurationSeconds: 1,
        },
      ],
    },
  ],
  widgets: [
    { id: 'w-intro', type: 'button', x: 10, y: 10, width: 20, height: 20, label: 'Intro', color: 'cyan', linkedNodeId: 'intro' },
  ],
};
const answers = {
  get_available_hardware: [],
  'plugin:os|hostname': 'stage-pc',
  load_project_file: JSON.stringify(show),
};

const LOOKS = {
  off: { background: ['oklch(27.4% .006 286.033)', 0.5], text: ['oklch(55.2% .016 285.938)', 1] },
  online: {
    background: ['oklch(69.6% .17 162.48)', 0.2],
    text: ['oklch(76.5% .177 163.223)', 1],
    border: ['oklch(69.6% .17 162.48)', 0.3],
  },
  pending: {
    background: ['oklch(62.3% .214 259.815)', 0.2],
    text: ['oklch(70.7% .165 254.624)', 1],
    border: ['oklch(62.3% .214 259.815)', 0.3],
  },
};

const toOklab = converter('oklab');

function assertColour(actual, [expected, alpha], what) {
  const a = toOklab(parse(actual));
  const e = toOklab(parse(expected));
  assert.ok(a, `${what}: cannot read the colour ${actual}`);
  const close = ['l', 'a', 'b'].every((channel) => Math.abs(a[channel] - e[channel]) < 0.003);
  assert.ok(close && Math.abs((a.alpha ?? 1) - alpha) < 0.01, `${what}: ${actual} is not ${expected} at ${alpha * 100} %`);
}

async function until(what, predicate, timeoutMs = WAIT_MS) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await predicate();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

/** A certificate for the two hosts and 127.0.0.1, and the hash chromium is told to trust. */
function makeCertificate(dir) {
  const keyFile = path.join(dir, 'key.pem');
  const certFile = path.join(dir, 'cert.pem');
  execFileSync('openssl', [
    'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '1',
    '-subj', '/CN=127.0.0.1', '-addext', `subjectAltName=IP:127.0.0.1,DNS:${COORDINATOR_HOST},DNS:${WEB_SERVICE_HOST}`,
    '-keyout', keyFile, '-out', certFile,
  ], { stdio: 'ignore' });
  const publicKey = execFileSync('openssl', ['x509', '-in', certFile, '-pubkey', '-noout']);
  const der = execFileSync('openssl', ['pkey', '-pubin', '-outform', 'der'], { input: publicKey });
  const spki = execFileSync('openssl', ['dgst', '-sha256', '-binary'], { input: der }).toString('base64');
  return { key: readFileSync(keyFile), cert: readFileSync(certFile), spki };
}

/** The coordinator (WebSocket on /ws) and the web service's upload path on one TLS port. */
async function startCoordinator(tls) {
  const links = [];
  const uploads = [];
  const cors = { 'access-control-allow-origin': '*' };
  const server = createServer(tls, (request, response) => {
    if (request.url !== STATE_PATH) return response.writeHead(404, cors).end();
    if (request.method === 'OPTIONS') {
      return response
        .writeHead(204, { ...cors, 'access-control-allow-methods': 'POST', 'access-control-allow-headers': 'content-type' })
        .end();
    }
    let body = '';
    request.on('data', (chunk) => (body += chunk));
    request.on('end', () => {
      uploads.push({ contentType: request.headers['content-type'], body: JSON.parse(body) });
      response.writeHead(204, cors).end();
    });
  });
  const sockets = new WebSocketServer({ server, path: '/ws' });
  sockets.on('connection', (socket, request) => {
    const link = { url: new URL(request.url, 'wss://coordinator'), socket, messages: [], isClosed: false };
    socket.on('message', (data) => link.messages.push(JSON.parse(String(data))));
    socket.on('close', () => (link.isClosed = true));
    links.push(link);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    port: server.address().port,
    links,
    uploads,
    stop: async () => {
      for (const client of sockets.clients) client.terminate();
      await new Promise((resolve) => sockets.close(resolve));
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

function states(link) {
  return link.messages.filter((message) => message.type === 'state_update').map((message) => message.state);
}

async function toggleLook(page) {
  await page.mouse.move(0, 400);
  await settle(page);
  return page.$eval('button[aria-pressed]', (element) => {
    const style = getComputedStyle(element);
    return {
      text: element.textContent,
      title: element.title,
      background: style.backgroundColor,
      colour: style.color,
      border: style.borderTopColor,
    };
  });
}

async function assertToggle(page, text, title, look, name) {
  const actual = await until(`the toggle to say "${title}"`, async () => {
    const current = await toggleLook(page);
    return current.title === title ? current : null;
  });
  assert.equal(actual.text, text);
  assertColour(actual.background, look.background, `${name} background`);
  assertColour(actual.colour, look.text, `${name} text`);
  if (look.border) assertColour(actual.border, look.border, `${name} border`);
  else assertColour(actual.border, ['transparent', 0], `${name} border`);
}

let dir;
let coordinator;
let browser;
before(async () => {
  dir = mkdtempSync(path.join(os.tmpdir(), 'pelmoran-remote-e2e-'));
  const tls = makeCertificate(dir);
  coordinator = await startCoordinator(tls);
  const target = `127.0.0.1:${coordinator.port}`;
  browser = await launchBrowser({
    args: [
      `--host-resolver-rules=MAP ${COORDINATOR_HOST} ${target}, MAP ${WEB_SERVICE_HOST} ${target}`,
      `--ignore-certificate-errors-spki-list=${tls.spki}`,
    ],
  });
});
after(async () => {
  await browser?.close();
  await coordinator?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

describe('remote play', () => {
  it('links to the coordinator, mirrors the dashboard, plays relayed presses and comes back after a drop', async () => {
    const { page, pageErrors } = await openPage(browser.context, PAGE, { answers });
    await page.addInitScript((file) => (window.__E2E_SHOW_PATH__ = file), SHOW_PATH);
    await page.reload();
    await page.getByRole('button', { name: 'Intro' }).waitFor();
    await assertToggle(page, 'Remote Off', 'Enable Remote Play', LOOKS.off, 'off');
    await saveScreenshot(page, 'remote-play-off');

    await page.getByRole('button', { name: 'Remote Off' }).click();
    const link = await until('the host to connect', () => coordinator.links[0]);
    const instanceId = link.url.searchParams.get('instanceId');
    assert.match(instanceId, /^[0-9a-z]{8}$/);
    assert.equal(link.url.search, `?instanceId=${instanceId}&role=host`);

    await until('two state messages', () => states(link).length >= 2);
    const [first] = states(link);
    assert.deepEqual(
      { ...first, lastUpdated: 0 },
      {
        deviceInfo: { name: 'Pelmoran Play', os: 'stage-pc' },
        project: { name: 'Remote.pelmp' },
        dashboard: { size: '16:9' },
        lastUpdated: 0,
        buttons: [{ id: 'w-intro', label: 'Intro', color: 'cyan', x: 10, y: 10, width: 20, height: 20, isActive: false }],
      },
    );
    assert.ok(Math.abs(first.lastUpdated - Date.now()) < 60_000, `lastUpdated ${first.lastUpdated} is now`);
    const upload = await until('the state upload', () => coordinator.uploads[0]);
    assert.equal(upload.contentType, 'application/json');
    assert.deepEqual(upload.body, { instanceId, state: first });
    await assertToggle(page, 'Remote On', 'Remote Play is online', LOOKS.online, 'online');
    await saveScreenshot(page, 'remote-play-online');

    link.socket.send(JSON.stringify({ type: 'command', command: { type: 'button_click', buttonId: 'w-intro' } }));
    await until('the scene to send its OSC cue', () =>
      page.evaluate(() => window.__E2E_CALLS__.some((call) => call.command === 'send_osc_message' && call.args.address === '/go')),
    );
    await until('a state with the button lit', () => states(link).some((state) => state.buttons[0].isActive));
    await until('a state with the button dark again', () => !states(link).at(-1).buttons[0].isActive);

    link.socket.terminate();
    await assertToggle(page, 'Remote On', 'Remote Play is error', LOOKS.pending, 'error');
    const again = await until('the host to reconnect', () => coordinator.links[1]);
    assert.equal(again.url.searchParams.get('instanceId'), instanceId);
    await assertToggle(page, 'Remote On', 'Remote Play is online', LOOKS.online, 'online again');
    await until('a second upload', () => coordinator.uploads.length === 2);

    await page.getByRole('button', { name: 'Remote On' }).click();
    await assertToggle(page, 'Remote Off', 'Enable Remote Play', LOOKS.off, 'off again');
    await until('the link to close', () => again.isClosed);
    await new Promise((resolve) => setTimeout(resolve, 2500));
    assert.equal(coordinator.links.length, 2, 'no connect after switching off');

    // A restart of the page keeps the instance id.
    await page.reload();
    await page.getByRole('button', { name: 'Remote Off' }).click();
    const afterReload = await until('the host to connect after the reload', () => coordinator.links[2]);
    assert.equal(afterReload.url.searchParams.get('instanceId'), instanceId);
    assert.deepEqual(pageErrors, []);
    await page.close();
  });
});
