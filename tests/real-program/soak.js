// The soak: the real program runs a show for SOAK_MINUTES (30 by default) as a long evening would
// strain it. Two looping scenes play two long sounds and OSC cues, the page sends DMX frames to a
// pseudo-terminal interface and calls the bridge 1000 times a second (each call's log record comes
// back as a "log_message" event), the show is saved every 10 s and the hardware scanned. Every
// minute the page's own calls pause for 20 s, so the bridge also sees the quiet stretches of a
// show where only the sounds play. The program must not crash, its resident memory may grow by
// at most 5 % after the warm-up, and every line of its log must be whole. Core dumps are on; a
// crash leaves its core and a gdb backtrace in build/real-program/soak. Not part of `make test`:
// `make soak` (scripts/with-display bash tests/real-program/run.sh soak.js).
//
// A line a minute prints the program's resident memory (VmRSS of the main process only: the web
// process, which holds the page's script heap, is not counted), its anonymous memory and threads.
// SOAK_OFF switches parts of the load off to find what makes memory grow, a comma list of:
// sound (the long scene), cues (the OSC cue scene), calls (the page's bridge calls), dmx (the
// page's DMX frames), saves, scans. A run with a part off does not check that its load arrived.
// SOAK_CPUS (a taskset list, e.g. "3" or "2,3") pins the program and its web process to those
// CPUs, so a quiet machine can soak it as starved as a busy one would.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, createReadStream, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { after, before, describe, it } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { dashboardButton } from './operator.js';
import { APP_DATA, ARTIFACTS, BINARY, callProject, invoke, programPids, startProgram, waitFor } from './program.js';
import { startDmxInterface, startOscReceiver } from './services.js';
import { toneWav } from './show.js';
import { makeWorkFolder, showDocument, writeShow } from './show_fixture.js';

const MINUTES = Number(process.env.SOAK_MINUTES ?? 30);
const RUN_MS = MINUTES * 60000;
// Caches, the JIT and the sound server's streams settle first; growth counts from then on.
const WARM_UP_MS = Math.min(180000, RUN_MS / 5);
const SAVE_EVERY_MS = 10000;
const SCAN_EVERY_MS = 15000;
const SAMPLE_EVERY_MS = 10000;
const CYCLE_MS = 60000;
const QUIET_MS = 20000;
const MAX_GROWTH = 0.05;
const SOUND_SECONDS = 30;
const LOG_LINE = /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[(ERROR|WARN|INFO|DEBUG|TRACE)\] \[(DMX|AUDIO|OSC|SYS)\] /;
const OUT = `${ARTIFACTS}/soak`;
if (process.env.SOAK_CPUS) assert.match(process.env.SOAK_CPUS, /^[\d,-]+$/, 'SOAK_CPUS: a CPU list such as 2,3');
const OFF = new Set((process.env.SOAK_OFF ?? '').split(',').filter(Boolean));
for (const part of OFF) assert.ok(['sound', 'cues', 'calls', 'dmx', 'saves', 'scans'].includes(part), `SOAK_OFF: no part ${part}`);

function memory(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const field = (name) => Number(new RegExp(`${name}:\\s+(\\d+)`).exec(status)[1]);
  return { rssKib: field('VmRSS'), anonKib: field('RssAnon'), threads: field('Threads') };
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// The page's load: 16 calls every 16 ms and a DMX frame every 25 ms while `busy`, counted in
// window.__soak. It runs in the page, so the calls take the page's own road to the native side.
const PAGE_LOAD = `
  const [sourceId, calls, frames] = arguments;
  const bridge = window.__PELMORAN_BRIDGE__;
  const soak = (window.__soak = { busy: true, calls: 0, answered: 0, failed: 0, events: 0, frames: 0, lastError: null });
  const failed = (error) => { soak.failed++; soak.lastError = String(error); };
  bridge.listen('log_message', () => soak.events++);
  setInterval(() => {
    if (!soak.busy || !calls) return;
    for (let i = 0; i < 16; ++i) {
      soak.calls++;
      bridge.invoke('greet', { name: 'soak' }).then(() => soak.answered++, failed);
    }
  }, 16);
  let step = 0;
  setInterval(() => {
    if (!soak.busy || !frames) return;
    step++;
    const data = Array.from({ length: 512 }, (_, i) => (i + step) & 255);
    soak.calls++;
    bridge.invoke('send_dmx', { sourceId, universe: 1, data }).then(() => { soak.answered++; soak.frames++; }, failed);
  }, 25);`;

function soakShow(folder, { sinkId, oscPort, dmxPath }) {
  const media = ['long-a.wav', 'long-b.wav'].map((name, i) => {
    const path = `${folder}/${name}`;
    writeFileSync(path, toneWav({ frequency: 330 * (i + 1), seconds: SOUND_SECONDS }));
    return { id: `media-${i}`, type: 'audio', path, name };
  });
  const osc = (id, address) => ({ id, type: 'osc', path: '', name: address, oscMessageData: { address, args: [{ type: 'int', value: 1 }] } });
  const audioCue = (id, mediaId, start) => ({
    id, type: 'audio', mediaId, startTimeSeconds: start, durationSeconds: SOUND_SECONDS, settings: { volume: 80, pan: 0 },
  });
  const oscCue = (id, mediaId, start) => ({ id, type: 'osc', mediaId, startTimeSeconds: start, durationSeconds: 0 });
  const scene = (id, name, seconds, cues) => ({
    id, name, type: 'scene', cues, durationMode: 'manual', manualDurationSeconds: seconds, isLooping: true,
  });
  const button = (id, x, scene, label) => ({ id, type: 'button', x, y: 30, width: 35, height: 40, linkedNodeId: scene, label, color: 'cyan' });
  const document = showDocument({
    audioConfig: { inputs: [], masterOutput: sinkId, auxOutputs: [] },
    lightingConfig: { inputs: [null, null], output: `serial-${dmxPath}`, emptyTimelineBehavior: 'blackout', blackoutFadeTime: 0 },
    oscConfig: { connectionType: 'UDP', host: '127.0.0.1', sendPort: oscPort, receivePort: 9000 },
    enabledCapabilities: ['audio', 'dmx', 'osc'],
    mediaLibrary: [...media, osc('media-osc-long', '/soak/long'), osc('media-osc-cue', '/soak/cue')],
    lists: [{
      id: 'list-soak',
      collapsed: false,
      nodes: [
        scene('scene-long', 'Long', SOUND_SECONDS + 5, [
          audioCue('cue-a', 'media-0', 0), audioCue('cue-b', 'media-1', 1), oscCue('cue-long', 'media-osc-long', 2),
        ]),
        scene('scene-cue', 'Cue', 13, [oscCue('cue-cue', 'media-osc-cue', 0)]),
      ],
    }],
    widgets: [button('button-long', 10, 'scene-long', 'Long'), button('button-cue', 55, 'scene-cue', 'Cue')],
  });
  const path = `${folder}/soak.pelmd`;
  writeShow(path, document);
  return path;
}

// The program is started through this script so that it, and the web process it starts, may dump
// core into OUT/cores (and run on SOAK_CPUS).
function coreLauncher(folder, cores) {
  const path = `${folder}/pelmoran-play-with-cores`;
  const cpus = process.env.SOAK_CPUS ? `taskset -c '${process.env.SOAK_CPUS}' ` : '';
  writeFileSync(path, `#!/bin/sh\nulimit -c unlimited\ncd '${cores}'\nexec ${cpus}'${BINARY}' "$@"\n`);
  chmodSync(path, 0o755);
  return path;
}

function backtraces(cores) {
  const found = existsSync(cores) ? readdirSync(cores).filter((name) => name.startsWith('core')) : [];
  return found.map((name) => {
    const core = `${cores}/${name}`;
    let trace;
    try {
      // The core names its program; the web process's comes from WebKit's own folder.
      const info = execFileSync('file', [core], { encoding: 'utf8' });
      const program = /execfn: '([^']+)'/.exec(info)?.[1] ?? BINARY;
      trace = execFileSync('gdb', ['-batch', '-ex', 'thread apply all bt', program, core], { encoding: 'utf8', maxBuffer: 64 << 20 });
    } catch (error) {
      trace = `gdb failed: ${error.message}`;
    }
    writeFileSync(`${OUT}/backtrace-${name}.txt`, trace);
    return `${OUT}/backtrace-${name}.txt`;
  });
}

async function checkLog(path) {
  let lines = 0;
  const broken = [];
  const reader = createInterface({ input: createReadStream(path, 'utf8'), crlfDelay: Infinity });
  for await (const line of reader) {
    ++lines;
    if (!LOG_LINE.test(line) && broken.length < 10) broken.push(`${lines}: ${line.slice(0, 200)}`);
  }
  return { lines, broken };
}

describe('the soak', { timeout: RUN_MS + 600000 }, () => {
  const work = makeWorkFolder();
  const cores = `${OUT}/cores`;
  const summary = { minutes: MINUTES, off: [...OFF] };
  let driver, receiver, dmx, pid;

  before(async () => {
    rmSync(OUT, { recursive: true, force: true });
    mkdirSync(cores, { recursive: true });
    [receiver, dmx] = await Promise.all([startOscReceiver(), startDmxInterface()]);
    await waitFor(() => programPids().length === 0, 15000, 'no other copy of the program');
    rmSync(`${APP_DATA}/pelmoran.log`, { force: true });
    driver = await startProgram(coreLauncher(work.path, cores));
    [pid] = programPids();
    assert.ok(pid, 'the program runs');
  });
  after(async () => {
    await driver?.quit().catch(() => {});
    await waitFor(() => programPids().length === 0, 15000, 'the program to end').catch(() => {});
    await Promise.all([receiver?.stop(), dmx?.stop()]);
    work.remove();
    writeFileSync(`${OUT}/summary.json`, JSON.stringify(summary, null, 2));
    console.log(`soak summary: ${JSON.stringify(summary)}`);
  });

  it(`runs the show for ${MINUTES} minutes without a crash, memory growth or a broken log line`, async () => {
    const hardware = await invoke(driver, 'get_available_hardware');
    const sink = hardware.ok.find((device) => device.id.startsWith('audio-out-') && /null/i.test(device.name));
    assert.ok(sink, `no null sink among ${JSON.stringify(hardware.ok)}`);
    const showPath = soakShow(work.path, { sinkId: sink.id, oscPort: receiver.port, dmxPath: dmx.path });
    assert.deepEqual(await callProject(driver, 'loadProject', showPath), { ok: true });
    for (const [label, part] of [['Long', 'sound'], ['Cue', 'cues']]) {
      if (!OFF.has(part)) await (await dashboardButton(driver, label)).click();
    }
    await driver.executeScript(PAGE_LOAD, `serial-${dmx.path}`, !OFF.has('calls'), !OFF.has('dmx'));

    const start = Date.now();
    const samples = [];
    const failures = [];
    let saves = 0;
    let scans = 0;
    let nextSave = start + SAVE_EVERY_MS;
    let nextScan = start + SCAN_EVERY_MS;
    let nextSample = start;
    let busy = true;
    let crashed = null;
    while (Date.now() - start < RUN_MS) {
      const now = Date.now();
      try {
        if (programPids().length === 0) throw new Error('the program is gone');
        const quiet = (now - start) % CYCLE_MS >= CYCLE_MS - QUIET_MS;
        if (quiet === busy) {
          busy = !quiet;
          await driver.executeScript('window.__soak.busy = arguments[0]', busy);
        }
        if (now >= nextSample) {
          const sample = { at: now - start, ...memory(pid) };
          samples.push(sample);
          if (sample.at % 60000 < SAMPLE_EVERY_MS) {
            console.log(`soak: ${(sample.at / 60000).toFixed(1)} min, rss ${sample.rssKib} KiB, anon ${sample.anonKib} KiB, ${sample.threads} threads`);
          }
          nextSample += SAMPLE_EVERY_MS;
        }
        if (!OFF.has('saves') && now >= nextSave) {
          const saved = await callProject(driver, 'saveProject');
          if (saved.ok !== true) failures.push(`save: ${JSON.stringify(saved)}`);
          else JSON.parse(readFileSync(showPath, 'utf8'));
          ++saves;
          nextSave = Date.now() + SAVE_EVERY_MS;
        }
        if (!OFF.has('scans') && busy && now >= nextScan) {
          const scan = await invoke(driver, 'get_available_hardware');
          if (!Array.isArray(scan.ok)) failures.push(`scan: ${JSON.stringify(scan)}`);
          ++scans;
          nextScan = Date.now() + SCAN_EVERY_MS;
        }
      } catch (error) {
        crashed = `${Math.round((Date.now() - start) / 1000)} s: ${error.message}`;
        break;
      }
      await sleep(200);
    }
    const page = crashed ? null : await driver.executeScript('window.__soak.busy = false; return window.__soak');
    await sleep(2000);
    const alive = programPids().length > 0;
    await driver.quit().catch(() => {});
    driver = null;
    await waitFor(() => programPids().length === 0, 15000, 'the program to end').catch(() => {});

    const settled = samples.filter((s) => s.at >= WARM_UP_MS);
    const base = median(settled.slice(0, 6).map((s) => s.rssKib));
    const end = median(settled.slice(-6).map((s) => s.rssKib));
    const log = await checkLog(`${APP_DATA}/pelmoran.log`);
    Object.assign(summary, {
      seconds: Math.round((samples.at(-1)?.at ?? 0) / 1000),
      crashed,
      aliveAtEnd: alive,
      cores: backtraces(cores),
      rssKib: { first: samples[0]?.rssKib, afterWarmUp: base, end, max: Math.max(...samples.map((s) => s.rssKib)) },
      growth: base ? (end - base) / base : null,
      saves,
      scans,
      page,
      oscReceived: receiver.received.length,
      dmxBytes: dmx.written().length,
      logLines: log.lines,
      brokenLogLines: log.broken,
      failures: failures.slice(0, 10),
    });
    writeFileSync(`${OUT}/rss.json`, JSON.stringify(samples));

    assert.equal(crashed, null);
    assert.ok(alive, 'the program ran to the end');
    assert.deepEqual(summary.cores, []);
    assert.deepEqual(failures, []);
    assert.equal(page.failed, 0, page.lastError);
    if (OFF.size === 0) {
      assert.ok(page.answered > 0 && page.events > 0 && page.frames > 0, JSON.stringify(page));
      assert.ok(summary.oscReceived > 0 && summary.dmxBytes > 0);
    }
    assert.ok(summary.growth <= MAX_GROWTH, `resident memory grew by ${(summary.growth * 100).toFixed(1)} %`);
    assert.deepEqual(log.broken, []);
  });
});
