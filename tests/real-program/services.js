// The outside world of a show, on loopback and run by the test: the remote-play coordinator (TLS
// WebSocket plus the web service's upload, on the address the automation build's page is built
// with), an update service that answers at a trickle, an OSC receiver on UDP, and a
// pseudo-terminal lighting interface. Each is stopped by its
// own stop().
import { spawn } from 'node:child_process';
import { createSocket } from 'node:dgram';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { once } from 'node:events';
import { WebSocketServer } from 'ws';

const here = new URL('.', import.meta.url).pathname;

/** A coordinator on the build's coordinator address, trusted through E2E_TLS_CERT/E2E_TLS_KEY. */
export async function startCoordinator(address = process.env.E2E_REMOTE_COORDINATOR_URL) {
  const { hostname, port } = new URL(address);
  const uploads = [];
  const hosts = [];
  const server = createServer(
    { cert: readFileSync(process.env.E2E_TLS_CERT), key: readFileSync(process.env.E2E_TLS_KEY) },
    (request, response) => {
      // The page's origin is its own scheme: the upload is a cross-origin request with a preflight.
      response.setHeader('Access-Control-Allow-Origin', '*');
      response.setHeader('Access-Control-Allow-Headers', 'Content-Type');
      response.setHeader('Access-Control-Allow-Methods', 'POST');
      if (request.method === 'OPTIONS') return response.writeHead(204).end();
      let body = '';
      request.on('data', (chunk) => (body += chunk));
      request.on('end', () => {
        uploads.push({ method: request.method, path: request.url, type: request.headers['content-type'], body: JSON.parse(body || 'null') });
        response.writeHead(200, { 'Content-Type': 'application/json' }).end('{}');
      });
    },
  );
  const sockets = new WebSocketServer({ server, path: '/ws' });
  sockets.on('connection', (socket, request) => {
    const host = { url: request.url, socket, messages: [] };
    hosts.push(host);
    socket.on('message', (data) => host.messages.push(JSON.parse(String(data))));
  });
  server.listen(Number(port), hostname);
  await once(server, 'listening');
  return {
    uploads,
    hosts,
    /** Relays a press of `buttonId` to every connected host, as a remote client's press. */
    pressButton(buttonId) {
      const message = JSON.stringify({ type: 'command', command: { type: 'button_click', buttonId } });
      for (const host of hosts) if (host.socket.readyState === 1) host.socket.send(message);
    },
    async stop() {
      for (const client of sockets.clients) client.terminate();
      sockets.close();
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

/**
 * An update service on the build's update endpoint that announces a manifest and then sends it at
 * `bytesPerSecond`: never stalled, never finished. Notes when each request came.
 */
export async function startTrickleUpdateService({ bytesPerSecond = 2, address = process.env.E2E_UPDATER_ENDPOINT } = {}) {
  const { hostname, port } = new URL(address);
  const requests = [];
  const timers = new Set();
  const server = createServer(
    { cert: readFileSync(process.env.E2E_TLS_CERT), key: readFileSync(process.env.E2E_TLS_KEY) },
    (request, response) => {
      requests.push({ path: request.url, at: Date.now() });
      const body = Buffer.from(JSON.stringify({ version: '99.0.0', notes: 'x'.repeat(4000), platforms: {} }));
      response.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': body.length });
      let sent = 0;
      const timer = setInterval(() => {
        if (sent >= body.length || response.destroyed) return clearInterval(timer);
        response.write(body.subarray(sent, sent + bytesPerSecond));
        sent += bytesPerSecond;
      }, 1000);
      timers.add(timer);
      response.on('close', () => {
        clearInterval(timer);
        timers.delete(timer);
      });
    },
  );
  server.listen(Number(port), hostname);
  await once(server, 'listening');
  return {
    requests,
    async stop() {
      for (const timer of timers) clearInterval(timer);
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

function oscAddress(message) {
  const end = message.indexOf(0);
  return message.subarray(0, end < 0 ? message.length : end).toString('latin1');
}

/** A UDP receiver on 127.0.0.1 that notes each datagram's OSC address and arrival time. */
export async function startOscReceiver() {
  const socket = createSocket('udp4');
  const received = [];
  socket.on('message', (message) => received.push({ address: oscAddress(message), at: performance.now() + performance.timeOrigin, bytes: message }));
  socket.bind(0, '127.0.0.1');
  await once(socket, 'listening');
  return { port: socket.address().port, received, stop: () => new Promise((resolve) => socket.close(resolve)) };
}

/** The pseudo-terminal interface: its path and everything written to it so far. */
export async function startDmxInterface() {
  const child = spawn('python3', [`${here}/pty_interface.py`], { stdio: ['ignore', 'pipe', 'inherit'] });
  let buffer = Buffer.alloc(0);
  let path = null;
  await new Promise((resolve, reject) => {
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`the terminal helper ended (${code})`)));
    child.stdout.on('data', (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      if (path === null) {
        const newline = buffer.indexOf(10);
        if (newline < 0) return;
        path = buffer.subarray(0, newline).toString().trim();
        buffer = buffer.subarray(newline + 1);
        resolve();
      }
    });
  });
  return {
    path,
    written: () => buffer,
    async stop() {
      if (child.exitCode !== null) return;
      child.kill('SIGTERM');
      await once(child, 'exit');
    },
  };
}
