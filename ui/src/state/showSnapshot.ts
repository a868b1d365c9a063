// What the page keeps of the show in the webview's session storage, so that a page whose web
// process ended comes back with it: the show's parts, the open file and what unsaved changes are
// measured against. The program loads the page again in the same view, and the view's session
// storage outlives the web process. A page that unloads as pages do (a reload, the window's
// close) removes it first, so only a page that ended without unloading is brought back.
// Waveforms stay out: they can run to megabytes, the storage holds a few, and the analysis sends
// them again.
import { withoutWaveforms } from '../show/comparisonText';
import type { ShowState } from '../show/projectDocument';

export const SHOW_SNAPSHOT_STORAGE_KEY = 'pelmoran:show_snapshot';

export interface ShowSnapshot {
  currentFile: string | null;
  show: ShowState;
  /** The comparison text of the last open or save; null while the show equals it. */
  baseline: string | null;
}

const SHOW_PARTS: (keyof ShowState)[] = [
  'config',
  'assignedDevices',
  'audioConfig',
  'lightingConfig',
  'oscConfig',
  'enabledCapabilities',
  'snappingConfig',
  'widgets',
  'lists',
  'mediaLibrary',
];
const LIST_PARTS = new Set<keyof ShowState>(['enabledCapabilities', 'widgets', 'lists', 'mediaLibrary']);

function isShowState(value: unknown): value is ShowState {
  if (typeof value !== 'object' || value === null) return false;
  const show = value as Record<string, unknown>;
  return SHOW_PARTS.every((part) => {
    const member = show[part];
    return LIST_PARTS.has(part) ? Array.isArray(member) : typeof member === 'object' && member !== null;
  });
}

const isTextOrNull = (value: unknown) => value === null || typeof value === 'string';

/** The kept snapshot, or null when there is none or it cannot be read. */
export function readShowSnapshot(storage: Storage): ShowSnapshot | null {
  let stored: unknown;
  try {
    const text = storage.getItem(SHOW_SNAPSHOT_STORAGE_KEY);
    if (text === null) return null;
    stored = JSON.parse(text);
  } catch (error) {
    console.error('The kept show cannot be read', error);
    return null;
  }
  const snapshot = stored as Partial<ShowSnapshot> | null;
  if (snapshot && isTextOrNull(snapshot.currentFile) && isTextOrNull(snapshot.baseline) && isShowState(snapshot.show)) {
    return { currentFile: snapshot.currentFile ?? null, show: snapshot.show, baseline: snapshot.baseline ?? null };
  }
  console.error('The kept show is not a show snapshot', stored);
  return null;
}

/** Keeps `snapshot`; a storage that refuses (full) costs only the way back after a page's end. */
export function writeShowSnapshot(storage: Storage, snapshot: ShowSnapshot): void {
  const show = { ...snapshot.show, mediaLibrary: withoutWaveforms(snapshot.show.mediaLibrary) };
  try {
    storage.setItem(SHOW_SNAPSHOT_STORAGE_KEY, JSON.stringify({ ...snapshot, show }));
  } catch (error) {
    console.error('Failed to keep the show for a page restart', error);
  }
}

/**
 * Removes the snapshot when the page unloads on purpose. Returns the function that stops
 * listening.
 */
export function dropShowSnapshotOnUnload(storage: Storage): () => void {
  const drop = () => storage.removeItem(SHOW_SNAPSHOT_STORAGE_KEY);
  window.addEventListener('pagehide', drop);
  return () => window.removeEventListener('pagehide', drop);
}
