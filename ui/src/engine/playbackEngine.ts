// The scene player behind PlaybackEngineProvider: a table of runs advanced together by one
// display-frame loop, firing each event at the first frame at or after its time. It has no clock
// or timers of its own, so its precision is one display frame. Runs on the page's script thread.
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
  /** Advances every run to the frame's time stamp (milliseconds of the page's monotonic clock). */
  runPlaybackFrame: (timestamp: number) => void;
  /** Replaces what the engine reads; runs in progress keep the scenes they were compiled from. */
  setSources: (sources: PlaybackSources) => void;
  /** Cancels a pending frame; the runs stay in the table. */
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

export function createPlaybackEngine(options: PlaybackEngineOptions): PlaybackEngine {
  const { publishRuns } = options;
  let sources = options.sources;
  const runs = new Map<string, SceneRun>();
  let pendingFrame: number | null = null;
  let previousTimestamp = 0;

  const publish = () => publishRuns([...runs.values()]);

  function advanceRun(run: SceneRun, elapsedSeconds: number, audioOutput: DeviceId | null, oscConfig: OscConfig): boolean {
    run.playhead += elapsedSeconds;
    for (const event of run.compiledScene.events) {
      if (!(event.time <= run.playhead) || run.playedEventIds.has(event.id)) continue;
      run.playedEventIds.add(event.id);
      fireEvent(event, audioOutput, oscConfig);
    }
    if (run.playhead < run.compiledScene.duration) return true;
    if (!run.compiledScene.isLooping) return false;
    run.playhead = 0;
    run.playedEventIds.clear();
    return true;
  }

  function runPlaybackFrame(timestamp: number): void {
    // A frame's time stamp is when the frame began, which can be a little before the moment a run
    // was started within that frame; time never runs backwards for a run.
    const elapsedSeconds = Math.max(0, timestamp - previousTimestamp) / 1000;
    previousTimestamp = timestamp;
    if (runs.size === 0) {
      pendingFrame = null;
      return;
    }
    const { audioConfig, assignedDevices, oscConfig } = sources;
    const audioOutput = chooseAudioOutput(audioConfig, assignedDevices);
    let anyEnded = false;
    for (const run of [...runs.values()]) {
      if (!advanceRun(run, elapsedSeconds, audioOutput, oscConfig)) {
        runs.delete(run.runId);
        anyEnded = true;
      }
    }
    if (anyEnded) publish();
    pendingFrame = requestAnimationFrame(runPlaybackFrame);
  }

  function triggerScene(sceneId: string): string | null {
    const { lists, mediaLibrary } = sources;
    const compiledScene = compileScene(sceneId, lists, mediaLibrary);
    if (!compiledScene) {
      console.warn(COMPILE_FAILED_MESSAGE, sceneId);
      return null;
    }
    const run: SceneRun = { runId: randomUuid(), sceneId, playhead: 0, playedEventIds: new Set(), compiledScene };
    runs.set(run.runId, run);
    publish();
    if (pendingFrame === null) {
      previousTimestamp = performance.now();
      pendingFrame = requestAnimationFrame(runPlaybackFrame);
    }
    return run.runId;
  }

  function dispose(): void {
    if (pendingFrame !== null) cancelAnimationFrame(pendingFrame);
    pendingFrame = null;
  }

  const setSources = (next: PlaybackSources) => {
    sources = next;
  };

  return { triggerScene, runPlaybackFrame, setSources, dispose };
}
