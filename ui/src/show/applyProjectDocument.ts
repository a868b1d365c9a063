// Reads an opened show document into the page's show state.
//
// Which members replace and which merge is fixed by the format. Only what the document lacks is
// completed from the page: a record it lacks stays as the page holds it (widgets and media are
// cleared), and a listed member a record lacks comes from the fresh-page defaults where the record
// is replaced, from the page's value where it is merged. A null the document does bring is never
// completed from the page, or a show with no lighting output would drive the previous show's
// interface: it stays null where the format allows null, a list reads as empty, and anything else
// takes its fresh-page default. Members the format does not list are taken as they come. A record
// or list of the wrong JSON kind refuses the whole document, before anything is applied.
import {
  freshAudioConfig,
  freshDashboardConfig,
  freshDevicePatches,
  freshLightingConfig,
  freshOscConfig,
  freshSnappingConfig,
} from './freshShow';
import {
  PROJECT_VERSION,
  type AudioConfig,
  type Cue,
  type DevicePatches,
  type LightingConfig,
  type MediaItem,
  type OscConfig,
  type SceneList,
  type SceneNode,
  type ShowState,
  type Widget,
} from './projectDocument';

export const UNSUPPORTED_VERSION_MESSAGE = 'Unsupported project version';

type JsonObject = Record<string, unknown>;

function isJsonObject(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function invalid(where: string, expected: string): Error {
  return new Error(`Invalid project: ${where} must be ${expected}`);
}

function readObject(value: unknown, where: string): JsonObject {
  if (!isJsonObject(value)) throw invalid(where, 'an object');
  return value;
}

function readArray(value: unknown, where: string): unknown[] {
  if (!Array.isArray(value)) throw invalid(where, 'a list');
  return value;
}

function readObjectArray(value: unknown, where: string): JsonObject[] {
  return readArray(value, where).map((element, index) => readObject(element, `${where}[${index}]`));
}

/** How one record of the document is applied over the page's value of it. */
interface RecordRule<T extends JsonObject> {
  /** The page's value: kept when the document lacks the record. */
  current: T;
  /** What the document's members go on top of. */
  base: T;
  /** The fresh-page value: what a null stands for where the format has no null. */
  fresh: T;
  /** Listed members whose format allows null. */
  nullable?: readonly string[];
  /** Listed members that are lists. */
  lists?: readonly string[];
}

function applyRecord<T extends JsonObject>(value: unknown, where: string, rule: RecordRule<T>): T {
  if (value === undefined) return rule.current;
  if (value === null) return rule.fresh;
  const overlay = readObject(value, `"${where}"`);
  const { nullable = [], lists = [] } = rule;
  const result: JsonObject = { ...rule.base, ...overlay };
  for (const [member, freshValue] of Object.entries(rule.fresh)) {
    if (overlay[member] === null && !nullable.includes(member)) result[member] = lists.includes(member) ? [] : freshValue;
  }
  for (const member of lists) readArray(result[member], `"${where}"."${member}"`);
  return result as T;
}

const AUDIO_LISTS = ['inputs', 'auxOutputs'] as const;
const LIGHTING_LISTS = ['inputs'] as const;

/** A member exists and is not null. */
function isPresent(value: unknown): boolean {
  return value !== undefined && value !== null;
}

function readCue(value: JsonObject): Cue {
  // A cue without timing starts with its scene and lasts no time, rather than turning the scene's
  // duration into NaN. The cue's own members keep their order.
  const cue: JsonObject = { ...value };
  for (const member of ['startTimeSeconds', 'durationSeconds']) {
    if (!isPresent(cue[member])) cue[member] = 0;
  }
  return cue as Cue;
}

function readSceneNode(value: JsonObject, where: string): SceneNode {
  const cues = isPresent(value.cues) ? readObjectArray(value.cues, `${where}.cues`) : [];
  return { ...value, cues: cues.map(readCue) } as SceneNode;
}

function readSceneList(value: JsonObject, where: string): SceneList {
  const nodes = isPresent(value.nodes) ? readObjectArray(value.nodes, `${where}.nodes`) : [];
  return {
    ...value,
    nodes: nodes.map((node, index) => readSceneNode(node, `${where}.nodes[${index}]`)),
  } as SceneList;
}

/**
 * The show state after opening `document` (the parsed JSON value) over `current`. Throws
 * "Unsupported project version" unless "version" is exactly "1.0.0", and an "Invalid project"
 * error for records of the wrong kind; `current` is never modified.
 */
export function applyProjectDocument(document: unknown, current: ShowState): ShowState {
  if (!isJsonObject(document) || document.version !== PROJECT_VERSION) {
    throw new Error(UNSUPPORTED_VERSION_MESSAGE);
  }
  // A list the document lacks is undefined; a null list reads as an empty one.
  const list = (key: string): JsonObject[] | undefined =>
    document[key] === undefined ? undefined : readObjectArray(document[key] ?? [], `"${key}"`);

  const config = applyRecord(document.config, 'config', {
    current: current.config,
    base: current.config,
    fresh: freshDashboardConfig(),
  });
  const patches = freshDevicePatches();
  const assignedDevices = applyRecord<DevicePatches>(document.patches, 'patches', {
    current: current.assignedDevices,
    base: patches,
    fresh: patches,
    nullable: Object.keys(patches),
  });
  const audioConfig = applyRecord<AudioConfig>(document.audioConfig, 'audioConfig', {
    current: current.audioConfig,
    base: freshAudioConfig(),
    fresh: freshAudioConfig(),
    nullable: ['masterOutput'],
    lists: AUDIO_LISTS,
  });
  const lightingConfig = applyRecord<LightingConfig>(document.lightingConfig, 'lightingConfig', {
    current: current.lightingConfig,
    // The two fade members fall back to their defaults, the device members to the page's.
    base: { ...current.lightingConfig, emptyTimelineBehavior: 'blackout', blackoutFadeTime: 0 },
    fresh: freshLightingConfig(),
    nullable: ['output'],
    lists: LIGHTING_LISTS,
  });
  const oscConfig = applyRecord<OscConfig>(document.oscConfig, 'oscConfig', {
    current: current.oscConfig,
    base: freshOscConfig(),
    fresh: freshOscConfig(),
  });
  const snappingConfig = applyRecord(document.snappingConfig, 'snappingConfig', {
    current: current.snappingConfig,
    base: current.snappingConfig,
    fresh: freshSnappingConfig(),
  });
  const enabledCapabilities =
    document.enabledCapabilities === undefined
      ? current.enabledCapabilities
      : (readArray(document.enabledCapabilities ?? [], '"enabledCapabilities"') as string[]);
  const lists = list('lists');

  return {
    config,
    assignedDevices,
    audioConfig,
    lightingConfig,
    oscConfig,
    enabledCapabilities,
    snappingConfig,
    lists: lists ? lists.map((sceneList, index) => readSceneList(sceneList, `"lists"[${index}]`)) : current.lists,
    widgets: (list('widgets') ?? []) as Widget[],
    mediaLibrary: (list('mediaLibrary') ?? []) as MediaItem[],
  };
}
