// The list of recently opened or saved shows, newest first, kept in web storage so it outlives the
// page. Pure list rules plus the two storage accesses; the project store holds the list itself.

export const RECENT_FILES_STORAGE_KEY = 'pelmoran_recent_files';
export const MAX_RECENT_FILES = 5;

/** `path` first, then the old list without it, cut to the newest five. */
export function pushRecentFile(list: readonly string[], path: string): string[] {
  return [path, ...list.filter((entry) => entry !== path)].slice(0, MAX_RECENT_FILES);
}

/**
 * The stored list, or an empty one when the key is missing or holds anything but a JSON array of
 * paths. A hand-edited list is brought back to the list's own rules (no path twice, five at most).
 */
export function readRecentFiles(storage: Storage): string[] {
  try {
    const stored: unknown = JSON.parse(storage.getItem(RECENT_FILES_STORAGE_KEY) ?? 'null');
    if (!Array.isArray(stored) || !stored.every((entry) => typeof entry === 'string')) return [];
    return [...new Set(stored)].slice(0, MAX_RECENT_FILES);
  } catch {
    return [];
  }
}

/** Stores the list; a storage that refuses (full, switched off) only costs the list's persistence. */
export function writeRecentFiles(storage: Storage, list: readonly string[]): void {
  try {
    storage.setItem(RECENT_FILES_STORAGE_KEY, JSON.stringify(list));
  } catch (error) {
    console.error('Failed to store the recent shows', error);
  }
}
