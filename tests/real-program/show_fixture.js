// Small shows and sound files written into a test's own temporary folder.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export function makeWorkFolder() {
  const path = mkdtempSync(join(tmpdir(), 'pelmoran-e2e-'));
  return { path, file: (name) => join(path, name), remove: () => rmSync(path, { recursive: true, force: true }) };
}

/**
 * Writes a 16-bit mono PCM WAV at 44.1 kHz: `parts` are [seconds, peak] pieces of a 441 Hz sine
 * (peak 0 is silence). The sine's crest falls on a sample, so each piece peaks at exactly `peak`.
 */
export function writeWav(path, parts) {
  const rate = 44100;
  const samples = [];
  for (const [seconds, peak] of parts) {
    for (let i = 0; i < Math.round(seconds * rate); i++) samples.push(Math.round(peak * 32768 * Math.sin((2 * Math.PI * 441 * i) / rate)));
  }
  writePcmWav(path, rate, 1, samples);
}

/** A 16-bit PCM WAV file of interleaved `samples` (full scale ±32768, clamped). */
export function writePcmWav(path, rate, channels, samples) {
  const data = Buffer.alloc(samples.length * 2);
  samples.forEach((value, i) => data.writeInt16LE(Math.max(-32768, Math.min(32767, value)), i * 2));
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20); // PCM
  header.writeUInt16LE(channels, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2 * channels, 28);
  header.writeUInt16LE(2 * channels, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(data.length, 40);
  writeFileSync(path, Buffer.concat([header, data]));
}

/** A complete play show with nothing in it; `members` replace whole top-level members. */
export function showDocument(members = {}) {
  return {
    version: '1.0.0',
    timestamp: '2026-01-02T03:04:05.000Z',
    config: { name: 'dashboard-1', size: '16:9', isInitialized: true },
    patches: { audio: null, video: null, dmx: null, osc: null, midi: null },
    audioConfig: { inputs: [], masterOutput: null, auxOutputs: [] },
    lightingConfig: { inputs: [null, null], output: null, emptyTimelineBehavior: 'blackout', blackoutFadeTime: 0 },
    oscConfig: { connectionType: 'UDP', host: '127.0.0.1', sendPort: 8000, receivePort: 9000 },
    widgets: [],
    lists: [],
    mediaLibrary: [],
    enabledCapabilities: [],
    snappingConfig: {
      time: true,
      same: true,
      others: true,
      playhead: true,
      dashboardGrid: true,
      dashboardOthers: true,
      dashboardBorders: true,
    },
    ...members,
  };
}

/**
 * A show whose dashboard has one button, `label`, that starts one scene of OSC cues sent to
 * `port` on 127.0.0.1: `cues` are {at (seconds), address}; `scene` adds members to the scene.
 */
export function oscSceneShow({ port, label, cues, scene = {} }) {
  return showDocument({
    oscConfig: { connectionType: 'UDP', host: '127.0.0.1', sendPort: port, receivePort: 9000 },
    widgets: [{ id: 'w-scene', type: 'button', x: 10, y: 10, width: 30, height: 30, linkedNodeId: 'scene', label }],
    lists: [{
      id: 'list',
      nodes: [{
        id: 'scene',
        name: label,
        type: 'scene',
        ...scene,
        cues: cues.map(({ at }, i) => ({ id: `cue-${i}`, type: 'osc', mediaId: `osc-${i}`, startTimeSeconds: at, durationSeconds: 0 })),
      }],
    }],
    mediaLibrary: cues.map(({ address }, i) => ({ id: `osc-${i}`, type: 'osc', path: '', oscMessageData: { address, args: [] } })),
  });
}

export function writeShow(path, document) {
  writeFileSync(path, JSON.stringify(document, null, 2));
}

/**
 * Makes the opens of `paths` (existing files) wait, as on a hung file server, until `release()`
 * (file_lease.py; at most 45 s, when the kernel ends the lease by itself).
 */
export async function stallOpens(paths) {
  const { spawn } = await import('node:child_process');
  const holder = spawn('python3', [new URL('./file_lease.py', import.meta.url).pathname, ...paths], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  await new Promise((resolve, reject) => {
    holder.once('exit', (code) => reject(new Error(`file_lease.py ended (${code}) before it held the files`)));
    holder.stdout.once('data', resolve);
  });
  holder.removeAllListeners('exit');
  return {
    async release() {
      if (holder.exitCode !== null) return;
      const ended = new Promise((resolve) => holder.once('exit', resolve));
      holder.stdin.end();
      await ended;
    },
  };
}
