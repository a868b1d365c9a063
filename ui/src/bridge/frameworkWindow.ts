// The framework's window commands for the page's own window ("main"): asking and setting whether
// it is fullscreen, and closing it. All go through callCommand and reject with the framework's
// error text.
import { callCommand } from './callCommand';

export const MAIN_WINDOW_LABEL = 'main';

export async function isWindowFullscreen(): Promise<boolean> {
  return (await callCommand('plugin:window|is_fullscreen', { label: MAIN_WINDOW_LABEL })) === true;
}

export async function setWindowFullscreen(value: boolean): Promise<void> {
  await callCommand('plugin:window|set_fullscreen', { label: MAIN_WINDOW_LABEL, value });
}

/** Closes the page's window without the program asking the page again. */
export async function closeWindow(): Promise<void> {
  await callCommand('plugin:window|close', { label: MAIN_WINDOW_LABEL });
}
