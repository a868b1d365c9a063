// Splitting show paths for display. Paths come from either platform, so both slash and backslash
// separate components.
const SEPARATOR = /[/\\]/;

/** The text after the last slash or backslash (the whole path when there is none). */
export function lastPathComponent(path: string): string {
  return path.split(SEPARATOR).at(-1) ?? '';
}

/** Up to `count` folder names right before the file name, joined by "/"; empty components skipped. */
export function parentFolders(path: string, count: number): string {
  const folders = path.split(SEPARATOR).slice(0, -1).filter((part) => part !== '');
  return folders.slice(-count).join('/');
}
