// The framework's native dialogs the page uses: choosing a play show to open, choosing where to
// save a design project, and the modal error message. All go through callCommand.
import { callCommand } from './callCommand';

const OPEN_SHOW_OPTIONS = {
  filters: [{ name: 'Pelmoran Play Show', extensions: ['pelmp'] }],
  multiple: false,
};

const SAVE_PROJECT_OPTIONS = {
  filters: [{ name: 'Pelmoran Designer Project', extensions: ['pelmd'] }],
  defaultPath: 'MyShow.pelmd',
};

function chosenPath(answer: unknown): string | null {
  // The open dialog may answer a list even for a single choice; its first entry is the one.
  const path = Array.isArray(answer) ? answer[0] : answer;
  return typeof path === 'string' && path !== '' ? path : null;
}

/** The play show the operator picked, or null when the dialog was cancelled. */
export async function chooseShowToOpen(): Promise<string | null> {
  return chosenPath(await callCommand('plugin:dialog|open', { options: OPEN_SHOW_OPTIONS }));
}

/** The design-project path the operator picked, or null when the dialog was cancelled. */
export async function chooseProjectSavePath(): Promise<string | null> {
  return chosenPath(await callCommand('plugin:dialog|save', { options: SAVE_PROJECT_OPTIONS }));
}

/**
 * Shows `message` in a modal error dialog and resolves once it is closed. Should the framework's
 * dialog fail, the webview's own alert still gets the message to the operator.
 */
export async function showErrorMessage(message: string): Promise<void> {
  try {
    await callCommand('plugin:dialog|message', { message, kind: 'error' });
  } catch (error) {
    console.error('Message dialog failed', error);
    window.alert(message);
  }
}
