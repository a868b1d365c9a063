// What the page sends to the remote-play coordinator and its web service, and the one message it
// acts on. Pure functions; the provider calls them at the moment it sends.
import type { Widget } from '../show/projectDocument';

export type RemoteStatus = 'offline' | 'connecting' | 'online' | 'error';

export const DEVICE_NAME = 'Pelmoran Play';
export const UNTITLED_PROJECT_NAME = 'Untitled Project';
export const DEFAULT_BUTTON_LABEL = 'Button';
export const REMOTE_STATE_PATH = '/api/remote/corvane/state';
export const REMOTE_BUTTON_CLICK_EVENT = 'pelmoran:remote_button_click';
export const HEARTBEAT_MESSAGE = JSON.stringify({ type: 'heartbeat' });

const DESIGN_PROJECT_EXTENSION = '.pelmd';

export interface RemoteButton {
  id: string;
  label: string;
  color?: Widget['color'];
  x?: number;
  y?: number;
  width?: number;
  height?: number;
  isActive: boolean;
}

export interface RemoteState {
  deviceInfo: { name: string; os: string };
  project: { name: string };
  dashboard: { size: string };
  /** Milliseconds since the Unix epoch when the state was built. */
  lastUpdated: number;
  buttons: RemoteButton[];
}

/** The page state a remote state is built from. */
export interface RemoteStateSources {
  hostName: string;
  currentFile: string | null;
  /** The dashboard configuration's "size". */
  dashboardSize: string;
  widgets: readonly Widget[];
  activeRuns: readonly { sceneId: string }[];
}

/** The open file's name without the first ".pelmd" in it; the untitled name when that is empty. */
export function remoteProjectName(currentFile: string | null): string {
  const fileName = currentFile?.split(/[/\\]/).pop() ?? '';
  return fileName.replace(DESIGN_PROJECT_EXTENSION, '') || UNTITLED_PROJECT_NAME;
}

// Copied in this order, and only those the widget has.
const COPIED_WIDGET_MEMBERS = ['color', 'x', 'y', 'width', 'height'] as const;

function remoteButton(widget: Widget, playingScenes: ReadonlySet<string>): RemoteButton {
  const button: Record<string, unknown> = {
    id: widget.id,
    label: typeof widget.label === 'string' && widget.label !== '' ? widget.label : DEFAULT_BUTTON_LABEL,
  };
  for (const member of COPIED_WIDGET_MEMBERS) {
    if (widget[member] !== undefined) button[member] = widget[member];
  }
  button.isActive = typeof widget.linkedNodeId === 'string' && playingScenes.has(widget.linkedNodeId);
  return button as unknown as RemoteButton;
}

export function buildRemoteState(sources: RemoteStateSources, nowMs: number): RemoteState {
  const playingScenes = new Set(sources.activeRuns.map((run) => run.sceneId));
  return {
    deviceInfo: { name: DEVICE_NAME, os: sources.hostName },
    project: { name: remoteProjectName(sources.currentFile) },
    dashboard: { size: sources.dashboardSize },
    lastUpdated: Math.floor(nowMs),
    buttons: sources.widgets.map((widget) => remoteButton(widget, playingScenes)),
  };
}

export function stateUpdateMessage(state: RemoteState): string {
  return JSON.stringify({ type: 'state_update', state });
}

/** The coordinator address the page connects to as the host of its instance. */
export function remoteSocketAddress(coordinatorBase: string, instanceId: string): string {
  return `${coordinatorBase}/ws?instanceId=${instanceId}&role=host`;
}

/** The upload of the state to the web service, as arguments of `fetch`. */
export function remoteStatePost(webServiceBase: string, instanceId: string, state: RemoteState): [string, RequestInit] {
  return [
    webServiceBase + REMOTE_STATE_PATH,
    { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ instanceId, state }) },
  ];
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}

/**
 * The button id of a relayed press, or null for any other message. Throws the parse error when
 * the message is not JSON.
 */
export function readRemoteCommand(data: unknown): string | null {
  const message: unknown = JSON.parse(String(data));
  if (!isObject(message) || message.type !== 'command' || !isObject(message.command)) return null;
  const { type, buttonId } = message.command;
  return type === 'button_click' && typeof buttonId === 'string' ? buttonId : null;
}
