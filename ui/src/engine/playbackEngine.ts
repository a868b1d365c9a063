// The scene player behind PlaybackEngineProvider: a table of runs advanced together, firing each
// event at the first step at or after its time (events at 0 with the press that starts the run).
// Display frames and a timer on the same monotonic clock drive the steps: the timer fires a cue at
// its time between frames, and keeps the show going when frames stop coming (a hidden page or a
// minimised window gets none). Runs on the page's script thread.
import { v4 as randomUuid } from 'uuid';
import { callCommand } from '../bridge/callCommand';
import type { AudioConfig, DeviceId, DevicePatches, MediaItem, OscConfig, SceneList } from '../show/projectDocument';
import { compileScene, type CompiledScene, type SceneEvent } from './compileScene';
import { oscSendPort } from './oscSendPort';

/** One playing instance of a scene. The frame loop changes `playhead` and `playedEventIds` in place. */
export interface SceneRun {
  runId: string;
  sceneId: string;
  /** Seconds since the run started or last looped. */
  playhead: number;
  /** Ids of the events already fired in the current pass. */
  playedEventIds: Set<string>;
  compiledScene: CompiledScene;
}

/** What the engine reads from the show: scenes and media when a run starts, the rest when an event fires. */
export interface PlaybackSources {
  lists: readonly SceneList[];
  mediaLibrary: readonly MediaItem[];
  audioConfig: AudioConfig;
  assignedDevices: DevicePatches;
  oscConfig: OscConfig;
}

export interface PlaybackEngine {
  /** Starts a run of the scene; its runId, or null when no scene has that id. */
  triggerScene: (sceneId: string) => string | null;
  /** Replaces what the engine reads; runs in progress keep the scenes they were compiled from. */
  setSources: (sources: PlaybackSources) => void;
  /** Cancels a pending frame and timer; the runs stay in the table. */
  dispose: () => void;
}

export interface PlaybackEngineOptions {
  sources: PlaybackSources;
  /** Gets a new array of the table's runs whenever a run starts or ends. */
  publishRuns: (runs: SceneRun[]) => void;
}

export const COMPILE_FAILED_MESSAGE = 'Failed to compile scene';

function isSet(deviceId: DeviceId | null | undefined): deviceId is DeviceId {
  return typeof deviceId === 'string' && deviceId !== '';
}

/** The master output when set, else the audio patch, else none. */
export function chooseAudioOutput(audioConfig: AudioConfig, assignedDevices: DevicePatches): DeviceId | null {
  if (isSet(audioConfig.masterOutput)) return audioConfig.masterOutput;
  if (isSet(assignedDevices.audio)) return assignedDevices.audio;
  return null;
}

function reportFailure(command: string) {
  return (error: unknown) => console.error(`${command} failed:`, error);
}

function fireEvent(event: SceneEvent, audioOutput: DeviceId | null, oscConfig: OscConfig): void {
  if (event.type === 'audio') {
    // Without an output the cue is dropped for this pass; there is nothing to play it on.
    if (audioOutput === null) return;
    callCommand('play_audio', { deviceId: audioOutput, ...event.payload }).catch(reportFailure('play_audio'));
    return;
  }
  const { address, args } = event.payload;
  callCommand('send_osc_message', {
    host: oscConfig.host,
    port: oscSendPort(oscConfig.sendPort),
    address,
    args,
  }).catch(reportFailure('send_osc_message'));
}

/** A frame gap longer than this means frames have stopped and the timer steps the runs. */
export const FRAME_GAP_MS = 50;

/** A run with the engine's own cursor: the next event of the current pass that may be due. */
interface RunState {
  run: SceneRun;
  nextEvent: number;
}

export function createPlaybackEngine(options: PlaybackEngineOptions): PlaybackEngine {
  const { publishRuns } = options;
  let sources = options.sources;
  const runs = new Map<string, RunState>();
  let pendingFrame: number | null = null;
  let pendingTimer: ReturnType<typeof setTimeout> | null = null;
  let previousTimestamp = 0;

  const publish = () => publishRuns([...runs.values()].map((state) => state.run));

  /**
   * Fires the events of the current pass that are due; only those are looked at. Events from
   * `firstRepeat` on already went out earlier in this step: they are marked for the pass but not
   * sent again.
   */
  function fireDueEvents(state: RunState, audioOutput: DeviceId | null, oscConfig: OscConfig, firstRepeat = Infinity): void {
    const { run } = state;
    const { events } = run.compiledScene;
    for (let event = events[state.nextEvent]; event && event.time <= run.playhead; event = events[state.nextEvent]) {
      const index = state.nextEvent;
      state.nextEvent += 1;
      if (run.playedEventIds.has(event.id)) continue;
      run.playedEventIds.add(event.id);
      if (index < firstRepeat) fireEvent(event, audioOutput, oscConfig);
    }
  }

  /** Advances one run; false when it has ended. */
  function advanceRun(state: RunState, elapsedSeconds: number, audioOutput: DeviceId | null, oscConfig: OscConfig): boolean {
    const { run } = state;
    const { duration, isLooping } = run.compiledScene;
    run.playhead += elapsedSeconds;
    const firstDue = state.nextEvent;
    fireDueEvents(state, audioOutput, oscConfig);
    if (run.playhead < duration) return true;
    if (!isLooping) return false;
    // The part of a pass past the end carries over, so a loop keeps its grid from frame to frame.
    // Whole passes a held-up page slept through are dropped: sending them all at once would stack
    // the sound and step an outside cue list several times. So a step plays at most one pass.
    run.playhead = (run.playhead - duration) % duration;
    run.playedEventIds.clear();
    state.nextEvent = 0;
    fireDueEvents(state, audioOutput, oscConfig, firstDue);
    return true;
  }

  /** Milliseconds until some run has an event due or reaches its end. */
  function untilNextDue(): number {
    let soonest = Infinity;
    for (const { run, nextEvent } of runs.values()) {
      const { events, duration } = run.compiledScene;
      const due = Math.min(events[nextEvent]?.time ?? duration, duration);
      soonest = Math.min(soonest, (due - run.playhead) * 1000);
    }
    return soonest;
  }

  function stopLoop(): void {
    if (pendingFrame !== null) cancelAnimationFrame(pendingFrame);
    if (pendingTimer !== null) clearTimeout(pendingTimer);
    pendingFrame = null;
    pendingTimer = null;
  }

  /**
   * Keeps both drivers armed: the next frame, and a timer for when the next event is due or, at
   * the latest, a frame gap. A cue so fires at its time rather than at the next frame (most of a
   * frame later), and the timer takes over when frames stop (a hidden page gets none).
   */
  function armLoop(): void {
    pendingFrame ??= requestAnimationFrame(runPlaybackFrame);
    if (pendingTimer !== null) clearTimeout(pendingTimer);
    pendingTimer = setTimeout(onTimer, Math.min(FRAME_GAP_MS, Math.max(0, Math.ceil(untilNextDue()))));
  }

  function step(timestamp: number): void {
    // A frame's time stamp is when the frame began, which can be a little before a timer step or
    // a press within that frame; time never runs backwards for a run.
    const elapsedSeconds = Math.max(0, timestamp - previousTimestamp) / 1000;
    previousTimestamp = Math.max(previousTimestamp, timestamp);
    if (runs.size === 0) {
      stopLoop();
      return;
    }
    const { audioConfig, assignedDevices, oscConfig } = sources;
    const audioOutput = chooseAudioOutput(audioConfig, assignedDevices);
    let anyEnded = false;
    for (const state of [...runs.values()]) {
      if (!advanceRun(state, elapsedSeconds, audioOutput, oscConfig)) {
        runs.delete(state.run.runId);
        anyEnded = true;
      }
    }
    if (anyEnded) publish();
    armLoop();
  }

  /** One display frame, given its time stamp in milliseconds of the page's monotonic clock. */
  function runPlaybackFrame(timestamp: number): void {
    pendingFrame = null;
    step(timestamp);
  }

  function onTimer(): void {
    pendingTimer = null;
    step(performance.now());
  }

  function triggerScene(sceneId: string): string | null {
    const { lists, mediaLibrary } = sources;
    const compiledScene = compileScene(sceneId, lists, mediaLibrary);
    if (!compiledScene) {
      console.warn(COMPILE_FAILED_MESSAGE, sceneId);
      return null;
    }
    const run: SceneRun = { runId: randomUuid(), sceneId, playhead: 0, playedEventIds: new Set(), compiledScene };
    const state: RunState = { run, nextEvent: 0 };
    runs.set(run.runId, state);
    // Events at 0 fire with the press itself: the next frame can be most of a frame away, and a
    // redraw can hold it back further. Frames take the run on from here.
    fireDueEvents(state, chooseAudioOutput(sources.audioConfig, sources.assignedDevices), sources.oscConfig);
    publish();
    if (pendingFrame === null && pendingTimer === null) previousTimestamp = performance.now();
    // Also while the loop runs: without frames, the new run's first event may be due before the timer.
    armLoop();
    return run.runId;
  }

  const setSources = (next: PlaybackSources) => {
    sources = next;
  };

  return { triggerScene, setSources, dispose: stopLoop };
}
