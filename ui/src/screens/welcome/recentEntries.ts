// Which recent files the welcome screen lists, and how each one is labelled: only play shows, with
// the file name over the two folders that hold it.
import { lastPathComponent, parentFolders } from '../../lib/pathParts';

export const PLAY_SHOW_EXTENSION = '.pelmp';

export interface RecentEntry {
  path: string;
  fileName: string;
  folderLine: string;
}

/** The play shows of `recentFiles`, in the list's order; the extension is compared exactly. */
export function recentPlayShows(recentFiles: readonly string[]): RecentEntry[] {
  return recentFiles
    .filter((path) => path.endsWith(PLAY_SHOW_EXTENSION))
    .map((path) => ({
      path,
      fileName: lastPathComponent(path) || 'Unknown',
      folderLine: parentFolders(path, 2),
    }));
}
