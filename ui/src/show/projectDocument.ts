// Types of the show document (".pelmp" play shows and ".pelmd" design projects) and of the page
// state it is built from. Every record carries members it does not name (the index signatures):
// a show written by a newer editor must survive an open and a save unchanged.

/** A device id as the native hardware list reports it ("audio-out-0", "serial-/dev/ttyUSB0", ...). */
export type DeviceId = string;

export type CapabilityId = 'dmx' | 'audio' | 'video' | 'osc' | 'midi';

export interface DashboardConfig {
  name: string;
  /** "16:9", "4:3" or "9:16"; anything else is laid out as 16:9. */
  size: string;
  isInitialized: boolean;
  [member: string]: unknown;
}

/** The device chosen for each capability; null where none. */
export interface DevicePatches {
  audio: DeviceId | null;
  video: DeviceId | null;
  dmx: DeviceId | null;
  osc: DeviceId | null;
  midi: DeviceId | null;
  [member: string]: unknown;
}

export interface AudioConfig {
  inputs: unknown[];
  masterOutput: DeviceId | null;
  auxOutputs: (DeviceId | null)[];
  [member: string]: unknown;
}

export type EmptyTimelineBehavior = 'blackout' | 'last_value';

export interface LightingConfig {
  inputs: (DeviceId | null)[];
  output: DeviceId | null;
  emptyTimelineBehavior: EmptyTimelineBehavior | string;
  /** Seconds, 0 to 5. */
  blackoutFadeTime: number;
  [member: string]: unknown;
}

export interface OscConfig {
  connectionType: 'UDP' | 'TCP' | string;
  host: string;
  /** A numeric string is accepted as well; see the playback engine for the fallback. */
  sendPort: number | string;
  receivePort: number | string;
  [member: string]: unknown;
}

export type WidgetColor = 'emerald' | 'cyan' | 'amber' | 'rose' | 'purple' | 'zinc';

/** One dashboard button; positions and sizes are percentages of the dashboard. */
export interface Widget {
  id: string;
  type: 'button' | string;
  x: number;
  y: number;
  width?: number;
  height?: number;
  linkedNodeId?: string | null;
  label?: string;
  color?: WidgetColor | string;
  [member: string]: unknown;
}

export interface EqBand {
  freq: number;
  gain: number;
  type?: string | null;
  enabled?: boolean | null;
  [member: string]: unknown;
}

export interface EqConfig {
  lowcut?: EqBand | null;
  low?: EqBand | null;
  mid?: EqBand | null;
  high?: EqBand | null;
  highcut?: EqBand | null;
  [member: string]: unknown;
}

export interface GateConfig {
  threshold: number;
  attack: number;
  hold: number;
  release: number;
  [member: string]: unknown;
}

/** Mixing settings of an audio cue; the keys are snake case in the document. */
export interface CueSettings {
  volume?: number;
  pan?: number;
  eq_enabled?: boolean;
  eq?: EqConfig;
  gate_enabled?: boolean;
  gate?: GateConfig;
  comp_enabled?: boolean;
  [member: string]: unknown;
}

export interface Cue {
  id: string;
  /** "audio" or "osc"; other kinds are carried and never fired. */
  type: string;
  mediaId: string;
  startTimeSeconds: number;
  durationSeconds: number;
  mediaOffsetSeconds?: number | null;
  isEnabled?: boolean;
  settings?: CueSettings;
  [member: string]: unknown;
}

export interface SceneNode {
  id: string;
  name: string;
  type: string;
  cues: Cue[];
  /** "manual": the scene lasts manualDurationSeconds; otherwise until its last cue ends. */
  durationMode?: string;
  manualDurationSeconds?: number;
  isLooping?: boolean;
  [member: string]: unknown;
}

export interface SceneList {
  id: string;
  nodes: SceneNode[];
  [member: string]: unknown;
}

export interface OscArg {
  type: 'int' | 'float' | 'string' | 'boolean' | string;
  value: unknown;
  [member: string]: unknown;
}

export interface OscMessageData {
  address: string;
  args?: OscArg[];
  [member: string]: unknown;
}

export interface MediaItem {
  id: string;
  /** "audio" marks a sound file, analysed when the show opens. */
  type: string;
  path: string;
  name?: string;
  waveform?: (number | null)[];
  oscMessageData?: OscMessageData;
  [member: string]: unknown;
}

export interface SnappingConfig {
  time: boolean;
  same: boolean;
  others: boolean;
  playhead: boolean;
  dashboardGrid: boolean;
  dashboardOthers: boolean;
  dashboardBorders: boolean;
  [member: string]: unknown;
}

export const PROJECT_VERSION = '1.0.0';

/** The saved document; the members are written in this order. */
export interface ProjectDocument {
  version: typeof PROJECT_VERSION;
  /** ISO-8601 UTC with milliseconds; informational, never read back. */
  timestamp: string;
  config: DashboardConfig;
  patches: DevicePatches;
  audioConfig: AudioConfig;
  lightingConfig: LightingConfig;
  oscConfig: OscConfig;
  widgets: Widget[];
  lists: SceneList[];
  mediaLibrary: MediaItem[];
  /** Capability ids as the show lists them; an unknown id is carried, never dropped. */
  enabledCapabilities: string[];
  snappingConfig: SnappingConfig;
}

/** The parts of the page's stores that make up a show. */
export interface ShowState {
  config: DashboardConfig;
  assignedDevices: DevicePatches;
  audioConfig: AudioConfig;
  lightingConfig: LightingConfig;
  oscConfig: OscConfig;
  enabledCapabilities: string[];
  snappingConfig: SnappingConfig;
  widgets: Widget[];
  lists: SceneList[];
  mediaLibrary: MediaItem[];
}
