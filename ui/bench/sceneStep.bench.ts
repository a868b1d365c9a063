// The scene engine on a 3000-cue scene: compiling it, and the cost of each display-frame step while
// it plays (goal: every step under 4 ms). The anchor, run on the same frames in the same process,
// is a scan of every cue per frame, which is what a step cost before it looked only at what is due;
// the ratio is step over anchor. Each scene plays REPEATS times and the play with the smallest
// worst step is reported, so one pre-emption by another process does not stand for the engine.
// Run by `make bench`; prints its figures and the load average.
import { loadavg } from 'node:os';
import { it } from 'vitest';
import { createPlaybackEngine } from '../src/engine/playbackEngine';
import { compileScene, type CompiledScene } from '../src/engine/compileScene';
import { freshAudioConfig, freshDevicePatches, freshOscConfig } from '../src/show/freshShow';
import type { Cue, MediaItem, SceneList } from '../src/show/projectDocument';

const CUES = 3000;
const FRAME_MS = 1000 / 60;
const GOAL_MS = 4;
const REPEATS = 5;

/** `CUES` cues, audio and OSC in turn, spread evenly over `seconds`, each with its own media item. */
function show(seconds: number): { lists: SceneList[]; mediaLibrary: MediaItem[] } {
  const cues: Cue[] = [];
  const mediaLibrary: MediaItem[] = [];
  for (let i = 0; i < CUES; i++) {
    const audio = i % 2 === 0;
    mediaLibrary.push(
      audio
        ? { id: `m${i}`, type: 'audio', path: `/show/${i}.wav` }
        : { id: `m${i}`, type: 'osc', path: '', oscMessageData: { address: `/cue/${i}`, args: [] } },
    );
    // Shuffled order, so that compiling has to sort.
    const at = ((i * 7919) % CUES) * (seconds / CUES);
    cues.push({ id: `c${i}`, type: audio ? 'audio' : 'osc', mediaId: `m${i}`, startTimeSeconds: at, durationSeconds: 0.5 });
  }
  return { lists: [{ id: 'list', nodes: [{ id: 'big', name: 'Big', type: 'scene', cues }] }], mediaLibrary };
}

function percentile(sorted: number[], p: number): number {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)] ?? NaN;
}

function describeTimes(times: number[]): { median: number; text: string } {
  const sorted = [...times].sort((a, b) => a - b);
  const median = percentile(sorted, 50);
  const text = `median ${median.toFixed(4)} ms, p99 ${percentile(sorted, 99).toFixed(4)} ms, max ${sorted.at(-1)?.toFixed(4)} ms`;
  return { median, text };
}

/** The anchor: one frame as a scan of every event of the run, firing nothing. */
function scanEveryCue(scene: CompiledScene, playhead: number, played: Set<string>): void {
  for (const event of scene.events) {
    if (!(event.time <= playhead) || played.has(event.id)) continue;
    played.add(event.id);
  }
}

interface Play {
  compileMs: number;
  triggerMs: number;
  steps: number[];
  anchors: number[];
}

function play(lists: SceneList[], mediaLibrary: MediaItem[]): Play {
  const compileStart = performance.now();
  const compiled = compileScene('big', lists, mediaLibrary);
  const compileMs = performance.now() - compileStart;
  if (!compiled) throw new Error('the scene did not compile');

  let frame: FrameRequestCallback | null = null;
  globalThis.requestAnimationFrame = (callback) => {
    frame = callback;
    return 1;
  };
  globalThis.cancelAnimationFrame = () => {
    frame = null;
  };
  window.__PELMORAN_BRIDGE__ = { invoke: () => Promise.resolve(null), listen: async () => () => {} };
  const engine = createPlaybackEngine({
    sources: {
      lists,
      mediaLibrary,
      audioConfig: { ...freshAudioConfig(), masterOutput: 'audio-out-0' },
      assignedDevices: freshDevicePatches(),
      oscConfig: freshOscConfig(),
    },
    publishRuns: () => {},
  });

  const triggerStart = performance.now();
  engine.triggerScene('big');
  const triggerMs = performance.now() - triggerStart;
  const steps: number[] = [];
  const anchors: number[] = [];
  const anchorPlayed = new Set<string>();
  for (let stamp = triggerStart + FRAME_MS; frame !== null; stamp += FRAME_MS) {
    const run: FrameRequestCallback = frame;
    frame = null;
    const stepStart = performance.now();
    run(stamp);
    steps.push(performance.now() - stepStart);

    const anchorStart = performance.now();
    scanEveryCue(compiled, (stamp - triggerStart) / 1000, anchorPlayed);
    anchors.push(performance.now() - anchorStart);
  }
  engine.dispose();
  return { compileMs, triggerMs, steps, anchors };
}

function measure(seconds: number): void {
  const { lists, mediaLibrary } = show(seconds);
  const plays = Array.from({ length: REPEATS }, () => play(lists, mediaLibrary));
  const worstOf = (candidate: Play) => Math.max(...candidate.steps);
  const { compileMs, triggerMs, steps, anchors } = plays.reduce((best, next) => (worstOf(next) < worstOf(best) ? next : best));
  const step = describeTimes(steps);
  const anchor = describeTimes(anchors);
  const worst = Math.max(...steps);
  console.log(
    [
      `${CUES} cues over ${seconds} s, ${steps.length} frames (best of ${REPEATS} plays):`,
      `  compile ${compileMs.toFixed(2)} ms; start of the run (compile included) ${triggerMs.toFixed(2)} ms`,
      `  frame step   ${step.text}  (goal: every step under ${GOAL_MS} ms: ${worst < GOAL_MS ? 'met' : 'NOT met'})`,
      `  anchor scan  ${anchor.text}`,
      `  ratio step/anchor (medians) ${(step.median / anchor.median).toFixed(3)}`,
    ].join('\n'),
  );
}

it(`steps a ${CUES}-cue scene`, () => {
  measure(600); // a long show: a cue every 0.2 s
  measure(5); // a dense one: ten cues in every frame
  console.log(`load average ${loadavg().map((load) => load.toFixed(2)).join(' ')}`);
});
