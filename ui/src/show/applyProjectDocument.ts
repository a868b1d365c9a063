// Reads an opened show document into the page's show state.
//
// Which members replace and which merge is fixed by the format. On top of that, a record's listed
// members that the document leaves out (or sets to null) are completed: from the fresh-page
// defaults where the record is replaced, from the page's value where it is merged. So nothing
// downstream meets an undefined list or host, and members the document did bring are kept as
// they are. A record or list of the wrong JSON kind refuses the whole document, before anything
// is applied.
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

/** A member exists and is not null. */
function isPresent(value: unknown): boolean {
  return value !== undefined && value !== null;
}

/**
 * `base` with the document's `overlay` on top. A member the format lists (the members of `fresh`)
 * that the overlay leaves out or sets to null keeps the base's value; members the format does not
 * list are taken as they come. A listed list member of another kind refuses the document.
 */
function overlayRecord<T extends JsonObject>(
  base: T,
  overlay: JsonObject,
  fresh: T,
  listMembers: readonly string[],
  where: string,
): T {
  const result: JsonObject = { ...base, ...overlay };
  for (const member of Object.keys(fresh)) {
    if (!isPresent(result[member])) result[member] = base[member];
  }
  for (const member of listMembers) readArray(result[member], `"${where}"."${member}"`);
  return result as T;
}

const AUDIO_LISTS = ['inputs', 'auxOutputs'] as const;
const LIGHTING_LISTS = ['inputs'] as const;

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
  const member = (key: string): JsonObject | undefined =>
    isPresent(document[key]) ? readObject(document[key], `"${key}"`) : undefined;
  const list = (key: string): JsonObject[] | undefined =>
    isPresent(document[key]) ? readObjectArray(document[key], `"${key}"`) : undefined;

  const config = member('config');
  const patches = member('patches');
  const audioConfig = member('audioConfig');
  const lightingConfig = member('lightingConfig');
  const oscConfig = member('oscConfig');
  const snappingConfig = member('snappingConfig');
  const enabledCapabilities = isPresent(document.enabledCapabilities)
    ? readArray(document.enabledCapabilities, '"enabledCapabilities"')
    : undefined;
  const lists = list('lists');
  const widgets = list('widgets');
  const mediaLibrary = list('mediaLibrary');

  return {
    config: config
      ? overlayRecord(current.config, config, freshDashboardConfig(), [], 'config')
      : current.config,
    assignedDevices: patches
      ? overlayRecord<DevicePatches>(freshDevicePatches(), patches, freshDevicePatches(), [], 'patches')
      : current.assignedDevices,
    audioConfig: audioConfig
      ? overlayRecord<AudioConfig>(freshAudioConfig(), audioConfig, freshAudioConfig(), AUDIO_LISTS, 'audioConfig')
      : current.audioConfig,
    lightingConfig: lightingConfig
      ? overlayRecord<LightingConfig>(
          // The two fade members fall back to their defaults, the device members to the page's.
          { ...current.lightingConfig, emptyTimelineBehavior: 'blackout', blackoutFadeTime: 0 },
          lightingConfig,
          freshLightingConfig(),
          LIGHTING_LISTS,
          'lightingConfig',
        )
      : current.lightingConfig,
    oscConfig: oscConfig
      ? overlayRecord<OscConfig>(freshOscConfig(), oscConfig, freshOscConfig(), [], 'oscConfig')
      : current.oscConfig,
    enabledCapabilities: enabledCapabilities ? (enabledCapabilities as string[]) : current.enabledCapabilities,
    snappingConfig: snappingConfig
      ? overlayRecord(current.snappingConfig, snappingConfig, freshSnappingConfig(), [], 'snappingConfig')
      : current.snappingConfig,
    lists: lists ? lists.map((sceneList, index) => readSceneList(sceneList, `"lists"[${index}]`)) : current.lists,
    widgets: (widgets ?? []) as Widget[],
    mediaLibrary: (mediaLibrary ?? []) as MediaItem[],
  };
}
