// Shell benchmarks on the real window (run by bench/shell/run.sh on a display of its own):
//  1. start-up to page-ready of pelmoran-play against a bare WebKitGTK window loading the same
//     page (median of 5 each, goal: ratio <= 1.15);
//  2. bridge round trip of "greet" measured inside the page (goal: median <= 0.6 ms);
//  3. 1000 native events per second for 5 s: all delivered, in order, and the CPU it cost.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { collect, collected, invoke, programPids, startProgram, waitFor } from '../../tests/real-program/program.js';

const root = new URL('../..', import.meta.url).pathname;
const PROGRAM = join(root, 'build/default/pelmoran-play');
const BARE = join(root, 'build/default/bench/bare_webkit');
const PAGE = join(root, 'build/default/ui-dist');
const AUTOMATION = join(root, 'build/automation/pelmoran-play');
const EVENT_HOST = join(root, 'build/automation/bench/shell_event_host');

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const percentile = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];

function timeToReady(command, args, env) {
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    const child = spawn(command, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'ignore'] });
    let text = '';
    const timer = setTimeout(() => { child.kill('SIGTERM'); reject(new Error(`${command}: no page ready`)); }, 30000);
    child.stdout.on('data', (chunk) => {
      text += chunk;
      if (!text.includes('page ready')) return;
      clearTimeout(timer);
      const ms = Number(process.hrtime.bigint() - start) / 1e6;
      child.once('exit', () => resolve(ms));
      child.kill('SIGTERM');
      text = '';
    });
  });
}

async function startupBench() {
  const data = mkdtempSync(join(tmpdir(), 'pelmoran-bench-'));
  const runs = { program: [], bare: [] };
  try {
    await timeToReady(PROGRAM, [], { XDG_DATA_HOME: data });  // warm-up of both
    await timeToReady(BARE, [PAGE], {});
    for (let i = 0; i < 5; i++) {
      runs.program.push(await timeToReady(PROGRAM, [], { XDG_DATA_HOME: data }));
      runs.bare.push(await timeToReady(BARE, [PAGE], {}));
    }
  } finally {
    rmSync(data, { recursive: true, force: true });
  }
  const ratio = median(runs.program) / median(runs.bare);
  console.log(`start-up to page-ready: pelmoran-play median ${median(runs.program).toFixed(1)} ms, ` +
              `bare WebKitGTK median ${median(runs.bare).toFixed(1)} ms, ratio ${ratio.toFixed(3)} (goal <= 1.15)`);
  console.log(`  runs: pelmoran-play ${runs.program.map((x) => x.toFixed(0)).join(' ')}; bare ${runs.bare.map((x) => x.toFixed(0)).join(' ')}`);
}

async function roundTripBench() {
  const driver = await startProgram(AUTOMATION);
  try {
    const times = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      (async () => {
        const bridge = window.__PELMORAN_BRIDGE__;
        for (let i = 0; i < 200; i++) await bridge.invoke('plugin:app|version', {});
        // The page's clock is coarse (1 ms), so each sample is the mean of a batch of 25 calls.
        const times = [];
        for (let batch = 0; batch < 100; batch++) {
          const t = performance.now();
          for (let i = 0; i < 25; i++) await bridge.invoke('plugin:app|version', {});
          times.push((performance.now() - t) / 25);
        }
        done(times);
      })();`);
    console.log(`bridge round trip ("plugin:app|version", 100 batches of 25 calls): median ${median(times).toFixed(3)} ms, ` +
                `p95 ${percentile(times, 0.95).toFixed(3)} ms (goal median <= 0.6 ms)`);
  } finally {
    await driver.quit();
  }
}

function processTree(rootPid) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch { /* gone */ }
  }
  const tree = [rootPid];
  for (let changed = true; changed;) {
    changed = false;
    for (const [pid, parent] of parents) if (tree.includes(parent) && !tree.includes(pid)) { tree.push(pid); changed = true; }
  }
  return tree;
}

function cpuSeconds(pids) {
  let ticks = 0;
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch { /* gone */ }
  }
  return ticks / 100;
}

async function eventBench() {
  const driver = await startProgram(EVENT_HOST);
  try {
    const [host] = programPids(EVENT_HOST);
    const tree = processTree(host);
    await collect(driver, 'bench-tick');
    const seconds = 5;
    const cpuBefore = cpuSeconds(tree);
    const wallBefore = Date.now();
    const answer = await invoke(driver, 'plugin:bench|emit_events', { count: 1000 * seconds, rate: 1000 });
    await waitFor(async () => (await driver.executeScript('return window.__e2eEvents["bench-tick"].length')) >= 1000 * seconds, 10000, 'all events');
    const wall = (Date.now() - wallBefore) / 1000;
    const cpu = cpuSeconds(tree) - cpuBefore;
    const seqs = (await collected(driver, 'bench-tick')).map((e) => e.seq);
    const inOrder = seqs.every((s, i) => s === i);
    console.log(`events: ${answer.ok ?? answer.error} emitted at 1000/s, ${seqs.length} delivered, in order: ${inOrder}; ` +
                `CPU ${(100 * cpu / wall).toFixed(1)}% of one core over ${wall.toFixed(1)} s (program and its web processes)`);
  } finally {
    await driver.quit();
  }
}

await startupBench();
await sleep(200);
await roundTripBench();
await eventBench();
