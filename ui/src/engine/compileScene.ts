// Compiles one scene of the open show into the time-ordered events a run plays. Pure: the engine
// compiles when a run starts, so later edits to the show do not reach a run in progress.
import type { Cue, CueSettings, EqConfig, GateConfig, MediaItem, OscArg, SceneList, SceneNode } from '../show/projectDocument';

/** The "play_audio" arguments of an audio cue, all but the device. Absent values stay absent. */
export interface AudioEventPayload {
  filePath: string;
  sessionId: string;
  offsetSecs: number;
  durationSecs: number;
  volume: number;
  pan?: number;
  isEnabled?: boolean;
  eqEnabled?: boolean;
  eq?: EqConfig;
  gateEnabled?: boolean;
  gate?: GateConfig;
  compEnabled?: boolean;
}

/** The "send_osc_message" arguments of an OSC cue, all but host and port. */
export interface OscEventPayload {
  address: string;
  args: OscArg[];
}

interface SceneEventBase {
  /** The cue's id. */
  id: string;
  /** Seconds from the start of the scene. */
  time: number;
}

export type SceneEvent =
  | (SceneEventBase & { type: 'audio'; payload: AudioEventPayload })
  | (SceneEventBase & { type: 'osc'; payload: OscEventPayload });

export interface CompiledScene {
  sceneId: string;
  /** Seconds, at least 1. */
  duration: number;
  isLooping: boolean;
  /** Ascending by time; events at the same time keep the order of their cues. */
  events: SceneEvent[];
}

const MINIMUM_DURATION_SECONDS = 1;

function findSceneNode(lists: readonly SceneList[], nodeId: string): SceneNode | undefined {
  for (const list of lists) {
    const node = list.nodes.find((candidate) => candidate.id === nodeId);
    if (node) return node;
  }
  return undefined;
}

function finiteOrZero(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

/**
 * The end of the last cue, disabled and unplayable cues included. A cue whose timing is not a
 * number is passed over: it would otherwise make the duration NaN and the run endless.
 */
function endOfCues(cues: readonly Cue[]): number {
  let end = 0;
  for (const cue of cues) {
    const cueEnd = cue.startTimeSeconds + cue.durationSeconds;
    if (Number.isFinite(cueEnd) && cueEnd > end) end = cueEnd;
  }
  return end;
}

function sceneDuration(node: SceneNode): number {
  if (node.durationMode === 'manual' && node.manualDurationSeconds !== undefined) {
    return Math.max(MINIMUM_DURATION_SECONDS, finiteOrZero(node.manualDurationSeconds));
  }
  return Math.max(MINIMUM_DURATION_SECONDS, endOfCues(node.cues));
}

function volumeOf(settings: CueSettings | undefined): number {
  // Percent in the show; the native side takes a factor. A null volume reads as silence.
  const percent = settings?.volume === undefined ? 100 : Number(settings.volume);
  return percent / 100;
}

function audioPayload(cue: Cue, item: MediaItem): AudioEventPayload {
  const settings = cue.settings;
  const payload: AudioEventPayload = {
    filePath: item.path,
    sessionId: cue.id,
    offsetSecs: cue.mediaOffsetSeconds || 0,
    durationSecs: cue.durationSeconds,
    volume: volumeOf(settings),
  };
  const optional: Partial<AudioEventPayload> = {
    pan: settings?.pan,
    isEnabled: cue.isEnabled,
    eqEnabled: settings?.eq_enabled,
    eq: settings?.eq,
    gateEnabled: settings?.gate_enabled,
    gate: settings?.gate,
    compEnabled: settings?.comp_enabled,
  };
  for (const [key, value] of Object.entries(optional)) {
    if (value !== undefined) (payload as unknown as Record<string, unknown>)[key] = value;
  }
  return payload;
}

/** The first media item of each id, so a large scene looks each cue's item up at once. */
function mediaById(mediaLibrary: readonly MediaItem[]): Map<string, MediaItem> {
  const byId = new Map<string, MediaItem>();
  for (const item of mediaLibrary) if (!byId.has(item.id)) byId.set(item.id, item);
  return byId;
}

function cueEvent(cue: Cue, media: ReadonlyMap<string, MediaItem>): SceneEvent | undefined {
  if (cue.isEnabled === false) return undefined;
  const item = media.get(cue.mediaId);
  if (!item) return undefined;
  // Read as a comparison with the playhead reads it; a start that is no number is never reached,
  // and left in it would break the time order the engine steps through.
  const time = Number(cue.startTimeSeconds);
  if (!Number.isFinite(time)) return undefined;
  if (cue.type === 'audio') return { id: cue.id, time, type: 'audio', payload: audioPayload(cue, item) };
  if (cue.type === 'osc' && item.oscMessageData) {
    const { address, args } = item.oscMessageData;
    return { id: cue.id, time, type: 'osc', payload: { address, args: args ?? [] } };
  }
  return undefined;
}

/**
 * Compiles the first scene with `nodeId` (lists in order, nodes in order within each list) against
 * the media library. Returns null when no scene has that id.
 */
export function compileScene(
  nodeId: string,
  lists: readonly SceneList[],
  mediaLibrary: readonly MediaItem[],
): CompiledScene | null {
  const node = findSceneNode(lists, nodeId);
  if (!node) return null;
  const media = mediaById(mediaLibrary);
  const events = node.cues
    .map((cue) => cueEvent(cue, media))
    .filter((event): event is SceneEvent => event !== undefined)
    // Array sorting is stable, so cues that start together keep their order.
    .sort((a, b) => a.time - b.time);
  return { sceneId: node.id, duration: sceneDuration(node), isLooping: node.isLooping === true, events };
}
